/*
 * Supplies the window's French texts and its pictures by identifier. The texts come from one table
 * in LoadString, which CommandPrompt and CommandTooltip split at the first line break. The
 * pictures come from the compiled-in Qt resources, and both picture functions call InitResources
 * before they build a path. An unknown text id gives an empty string rather than an error.
 */
#include "ui/Resources.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <map>

// The .qrc is compiled into a static library: its initialiser must be called by name, or the
// linker drops it.
static void InitResources() {
    // The static's initialiser runs once, on the first call, so later calls cost next to nothing.
    // Q_INIT_RESOURCE has to be used outside any namespace, hence a static function at file scope.
    static const bool done = [] {
        Q_INIT_RESOURCE(tepidor);
        return true;
    }();
    (void)done;
}

QString LoadString(int id) {
    // Built on the first call and kept. The literals must be UTF-8, as they are decoded that way
    // below. The IDR_MAINFRAME entry is no prompt and tooltip pair but seven fields split by line
    // breaks, where the empty ones hold their place.
    static const std::map<int, const char*> table = {
        {IDR_MAINFRAME, "Tepidor\n\nTepido\n\n\nTepidor.Document\nTepido Document"},
        {ID_CALC_RUN, "Lancer Calcul"},
        {ID_CALC_PERIODIC, "Cherche le régime périodique du sol, la chaleur par cycle une fois le sol chargé\n"
                           "Régime périodique"},
        {AFX_IDS_APP_TITLE, "Tepidor"},
        {AFX_IDS_IDLEMESSAGE, "Prêt"},
        {ID_INDICATOR_CAPS, "MAJ"},
        {ID_INDICATOR_NUM, "NUM"},
        {ID_INDICATOR_SCRL, "DEF"},
        {ID_FILE_NEW, "Crée un nouveau document\nNouveau"},
        {ID_FILE_OPEN, "Ouvre un document existant\nOuvrir"},
        {ID_FILE_SAVE, "Enregistre le document actif\nEnregistrer"},
        {ID_FILE_SAVE_AS, "Enregistre le document actif sous un autre nom\nEnregistrer sous"},
        {ID_FILE_PRINT_SETUP,
         "Choisit l'imprimante et les options d'impression\nConfiguration de l'impression"},
        {ID_FILE_PRINT, "Imprime le document actif\nImprimer"},
        {ID_FILE_PRINT_PREVIEW, "Montre les pages telles qu'elles seront imprimées\nAperçu avant impression"},
        {ID_FILE_MRU_FILE1 + 0, "Ouvre ce document"},
        {ID_FILE_MRU_FILE1 + 1, "Ouvre ce document"},
        {ID_FILE_MRU_FILE1 + 2, "Ouvre ce document"},
        {ID_FILE_MRU_FILE1 + 3, "Ouvre ce document"},
        {ID_EDIT_UNDO, "Annule la dernière action\nAnnuler"},
        {ID_EDIT_CUT, "Supprime la sélection et la place dans le Presse-papiers\nCouper"},
        {ID_EDIT_COPY, "Copie la sélection et la place dans le Presse-papiers\nCopier"},
        {ID_EDIT_PASTE, "Insère le contenu du Presse-papiers\nColler"},
        {ID_APP_ABOUT, "Donne le nom et la version du programme\nA propos de"},
        {ID_APP_EXIT, "Ferme l'application\nQuitter"},
        {ID_NEXT_PANE, "Passe au volet suivant\nVolet suivant"},
        {ID_PREV_PANE, "Revient au volet précédent\nVolet précédent"},
        {ID_VIEW_TOOLBAR, "Montre ou cache la barre d'outils\nBarre d'outils"},
        {ID_VIEW_STATUS_BAR, "Montre ou cache la barre d'état\nBarre d'état"},
        {ID_VIEW_COLOR_BAR, "Montre ou cache l'échelle des couleurs en °C sur le bord droit de la carte\n"
                            "Échelle des couleurs"},
        {ID_VIEW_CHARTS, "Montre ou cache les graphiques du calcul : bilan de chaque cycle, températures du "
                         "dernier cycle\nGraphiques"},
        {ID_FILE_EXPORT_FIGURE, "Enregistre la figure du champ de températures en PNG, SVG ou PDF\n"
                                "Exporter la figure"},
        {ID_FILE_EXPORT_DATA, "Enregistre les relevés horaires et le bilan de chaque cycle en tables CSV\n"
                              "Exporter les données"},
        {ID_FILE_EXPORT_REPORT, "Enregistre le rapport du calcul en une page HTML : résultats, figure, graphiques, "
                                "paramètres\nExporter le rapport"},
        {ID_FILE_PRINT_FIGURE, "Imprime la figure du champ de températures\nImprimer la figure"},
    };
    // Commands without an entry, such as ID_LOAD_SCHEDULE, end here with an empty string and so
    // have neither prompt nor tooltip.
    const auto found = table.find(id);
    return found == table.end() ? QString() : QString::fromUtf8(found->second);
}

QString CommandPrompt(int id) {
    // A string without a line break comes back whole: ID_CALC_RUN gives "Lancer Calcul" here and
    // an empty tooltip below.
    return LoadString(id).section(QLatin1Char('\n'), 0, 0);
}

QString CommandTooltip(int id) {
    const QString text = LoadString(id);
    // Only the first line break divides the string; any later one would stay in the tooltip.
    // ID_FILE_SAVE gives "Enregistrer".
    const qsizetype newline = text.indexOf(QLatin1Char('\n'));
    return newline < 0 ? QString() : text.mid(newline + 1);
}

QPixmap ToolbarPicture(CToolbarPicture picture) {
    InitResources();
    // Indexed by the enumerator's value, so this list must keep the order and length of
    // CToolbarPicture. Charts, the last at 10, gives tb-charts.xpm.
    static const char* const names[] = {"new-page",  "open-folder", "diskette", "scissors",
                                        "two-pages", "clipboard",   "printer",  "question",
                                        "pause",     "color-bar",   "charts"};
    return QPixmap(QStringLiteral(":/tepidor/toolbar/tb-%1.xpm").arg(QLatin1String(names[int(picture)])));
}

QIcon LoadIcon(int id) {
    InitResources();
    // Every id other than IDR_TEPIDOTYPE gets the application's icon.
    const QString base = id == IDR_TEPIDOTYPE ? QStringLiteral(":/tepidor/tepido-doc-%1.xpm")
                                              : QStringLiteral(":/tepidor/tepidor-%1.xpm");
    QIcon icon;
    // With both sizes in one icon, Qt picks the picture that suits the place where it is drawn.
    // For the application, these are tepidor-32.xpm and tepidor-16.xpm.
    icon.addPixmap(QPixmap(base.arg(32)));
    icon.addPixmap(QPixmap(base.arg(16)));
    return icon;
}
