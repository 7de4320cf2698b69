#pragma once
// The file dialogs in French throughout: Qt's own texts come from its French translation, but
// the file list's type, size and date columns follow the system's language, English on a
// machine without one. A proxy over the list writes those three columns in French.

class QFileDialog;

// Gives dialog the French columns. The dialog owns what this adds.
void SpeakFrench(QFileDialog& dialog);
