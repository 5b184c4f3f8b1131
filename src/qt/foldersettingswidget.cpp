/*
 * Builds a settings page from a constant table, one group box per row, and ties each row's
 * controls to a stored folder path. The constructor walks the table once: it creates a row's
 * widgets, lays them out in a grid, then hands them to SettingWidgetBinder, which connects them to
 * the setting. Table texts are stored untranslated and pass through Translate when the widgets are
 * made. After construction no code here runs for the page, so adding a folder means adding a table
 * row.
 */
#include "qt/foldersettingswidget.h"
#include "qt/settingswindow.h"
#include "qt/settingwidgetbinder.h"

#include "core/emu_folders.h"

#include "common/ini_settings_interface.h"
#include "common/path.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>

namespace {

// One row of the page. The pointers refer to string literals, so a row owns nothing and the table
// can be constexpr.
struct FolderRow
{
  // Setting name within the "Folders" section, as handed to the binder. Changing it would make the
  // page read and write a different setting.
  const char* key;
  // Directory name joined to EmuFolders::DataRoot to form the path given to the binder.
  const char* folder;
  // Translated in the constructor and passed to the binder along with the Browse button.
  const char* caption;
  const char* group_box;
  const char* grid;
  const char* title;
  // Object name of the line edit and also the prefix of the three button names: "cache" gives
  // "cacheBrowse", "cacheOpen" and "cacheReset".
  const char* line_edit;
  const char* label;
  const char* help;
  // Screenshots and Videos create their widgets in another order, which their tab order follows.
  bool open_first;
};

// Rows appear on the page in this order. The key, folder and line_edit spellings differ in case
// ("SaveStates", "savestates", "saveStates") and serve separate purposes, so one can't stand in
// for another. QT_TRANSLATE_NOOP only marks a text for extraction and leaves the literal as it is.
constexpr FolderRow ROWS[] = {
  {"Cache", "cache", QT_TRANSLATE_NOOP("FolderSettingsWidget", "Select Cache Directory"), "groupBox_3", "gridLayout_3",
   QT_TRANSLATE_NOOP("FolderSettingsWidget", "Cache Directory"), "cache", "label_3",
   QT_TRANSLATE_NOOP("FolderSettingsWidget", "Used for storing shaders and game list data."), false},
  {"Covers", "covers", QT_TRANSLATE_NOOP("FolderSettingsWidget", "Select Covers Directory"), "groupBox_4",
   "gridLayout_4", QT_TRANSLATE_NOOP("FolderSettingsWidget", "Covers Directory"), "covers", "label_4",
   QT_TRANSLATE_NOOP("FolderSettingsWidget", "Used for storing covers in the game grid/Big Picture UIs."), false},
  {"Bezels", "bezels", QT_TRANSLATE_NOOP("FolderSettingsWidget", "Select Bezels Directory"), "groupBoxBezels",
   "gridLayoutBezels", QT_TRANSLATE_NOOP("FolderSettingsWidget", "Bezels Directory"), "bezels", "labelBezels",
   QT_TRANSLATE_NOOP("FolderSettingsWidget", "Used for storing per-game bezel artwork."), false},
  {"Crosshairs", "crosshairs", QT_TRANSLATE_NOOP("FolderSettingsWidget", "Select Crosshairs Directory"),
   "groupBoxCrosshairs", "gridLayoutCrosshairs", QT_TRANSLATE_NOOP("FolderSettingsWidget", "Crosshairs Directory"),
   "crosshairs", "labelCrosshairs",
   QT_TRANSLATE_NOOP("FolderSettingsWidget", "Used for storing imported lightgun crosshair artwork."), false},
  {"SaveStates", "savestates", QT_TRANSLATE_NOOP("FolderSettingsWidget", "Select Save States Directory"), "groupBox_2",
   "gridLayout_2", QT_TRANSLATE_NOOP("FolderSettingsWidget", "Save States Directory"), "saveStates", "label_2",
   QT_TRANSLATE_NOOP("FolderSettingsWidget", "Used for storing save states."), false},
  {"Screenshots", "screenshots", QT_TRANSLATE_NOOP("FolderSettingsWidget", "Select Screenshots Directory"), "groupBox",
   "gridLayout", QT_TRANSLATE_NOOP("FolderSettingsWidget", "Screenshots Directory"), "screenshots", "label",
   QT_TRANSLATE_NOOP("FolderSettingsWidget", "Used for screenshots."), true},
  {"Videos", "videos", QT_TRANSLATE_NOOP("FolderSettingsWidget", "Select Videos Directory"), "groupBox_5",
   "gridLayout_5", QT_TRANSLATE_NOOP("FolderSettingsWidget", "Videos Directory"), "videos", "label_5",
   QT_TRANSLATE_NOOP("FolderSettingsWidget", "Used for media capture, regardless of whether audio and/or video is "
                                             "enabled."),
   true},
};

// Looks a marked text up at run time. The context must equal the one in the QT_TRANSLATE_NOOP
// marks, or the lookup finds no translation and returns the source text.
QString Translate(const char* text)
{
  return QCoreApplication::translate("FolderSettingsWidget", text);
}

} // namespace

FolderSettingsWidget::FolderSettingsWidget(SettingsWindow* dialog, QWidget* parent) : QWidget(parent)
{
  setObjectName(QStringLiteral("FolderSettingsWidget"));
  resize(648, 487);
  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->setObjectName(QStringLiteral("verticalLayout"));
  layout->setContentsMargins(0, 0, 0, 0);

  // Each pass is independent; the lambdas below capture this pass's locals by reference and are
  // not kept beyond it.
  for (const FolderRow& row : ROWS)
  {
    QGroupBox* box = new QGroupBox(Translate(row.title), this);
    box->setObjectName(QString::fromLatin1(row.group_box));
    QGridLayout* grid = new QGridLayout(box);
    grid->setObjectName(QString::fromLatin1(row.grid));
    const QString name = QString::fromLatin1(row.line_edit);
    // Creates a button as a child of the box. Its place in the tab order is set by when this is
    // called, not by its grid cell.
    const auto make_button = [box, &name](const char* suffix, const char* text) {
      QPushButton* button = new QPushButton(Translate(text), box);
      button->setObjectName(name + QLatin1String(suffix));
      return button;
    };
    const auto make_label = [box, &row]() {
      QLabel* label = new QLabel(Translate(row.help), box);
      label->setObjectName(QString::fromLatin1(row.label));
      return label;
    };

    // The two branches create the same five widgets in different orders. Qt's default focus chain
    // follows creation order, so moving a line inside a branch changes how Tab travels, though the
    // picture stays the same.
    QLineEdit* edit = nullptr;
    QPushButton *browse, *open, *reset;
    QLabel* label;
    if (row.open_first)
    {
      open = make_button("Open", QT_TRANSLATE_NOOP("FolderSettingsWidget", "Open..."));
      label = make_label();
      browse = make_button("Browse", QT_TRANSLATE_NOOP("FolderSettingsWidget", "Browse..."));
      edit = new QLineEdit(box);
      reset = make_button("Reset", QT_TRANSLATE_NOOP("FolderSettingsWidget", "Reset"));
    }
    else
    {
      edit = new QLineEdit(box);
      browse = make_button("Browse", QT_TRANSLATE_NOOP("FolderSettingsWidget", "Browse..."));
      open = make_button("Open", QT_TRANSLATE_NOOP("FolderSettingsWidget", "Open..."));
      reset = make_button("Reset", QT_TRANSLATE_NOOP("FolderSettingsWidget", "Reset"));
      label = make_label();
    }
    edit->setObjectName(name);
    // Both kinds of row share one layout: the help text spans all four columns of the first line,
    // with edit, Browse, Open and Reset in columns 0 to 3 below it.
    grid->addWidget(label, 0, 0, 1, 4);
    grid->addWidget(edit, 1, 0);
    grid->addWidget(browse, 1, 1);
    grid->addWidget(open, 1, 2);
    grid->addWidget(reset, 1, 3);
    layout->addWidget(box);

    // Comes after both branches because the binder needs the finished widgets. For the Covers row
    // it receives "Folders", "Covers" and DataRoot joined with "covers".
    SettingWidgetBinder::BindWidgetToFolderSetting(dialog->gameSettingsInterface(), edit, browse,
                                                   Translate(row.caption), open, reset, "Folders", row.key,
                                                   Path::Combine(EmuFolders::DataRoot, row.folder), true);
  }
  // The expanding spacer takes up spare height, so the group boxes stay together at the top when
  // the window grows.
  layout->addItem(new QSpacerItem(20, 132, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

// The widgets have Qt parents and the spacer belongs to the layout, so nothing needs deleting by
// hand.
FolderSettingsWidget::~FolderSettingsWidget() = default;
