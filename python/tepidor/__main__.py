"""python3 -m tepidor STUDY.toml --out results.csv ...: the same as tepidor-study."""
import sys

from tepidor.study import main

sys.exit(main())
