/*
 * Builds and runs a four-page first-time setup dialog: language and theme, BIOS folder, content
 * directories, and a closing page. The current index of the page stack is the only navigation
 * state; the side labels and the Back and Next buttons are redrawn from it after each move. Next
 * passes through a check that may ask the user to confirm before leaving the BIOS or content page.
 * Choices go to the base settings through bound widgets or explicit commits as they are made, so
 * finishing or cancelling the dialog has nothing to save or undo.
 */
#include "qt/setupwizarddialog.h"
#include "qt/contentdirectories.h"
#include "qt/interfacesettingswidget.h"
#include "qt/qtdialogs.h"
#include "qt/qthost.h"
#include "qt/qttranslations.h"
#include "qt/qtutils.h"
#include "qt/settingwidgetbinder.h"

#include "core/arcade/arcade_database.h"
#include "core/arcade/arcade_rom_loader.h"
#include "core/bios.h"
#include "core/emu_folders.h"
#include "core/host.h"

#include "common/file_system.h"
#include "common/path.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace SWB = SettingWidgetBinder;

// Order matters here. setupUi() creates every widget the later lines dereference, and
// retranslateUi() needs the page stack because it ends by reading the current page. Lists are
// filled and bound before their change handlers are connected, so filling them does not set off a
// theme or language switch.
SetupWizardDialog::SetupWizardDialog() : QDialog(nullptr)
{
  setupUi();
  retranslateUi();
  m_ui.pages->setCurrentIndex(0);
  // As the default button, Next is what Enter triggers in the dialog.
  m_ui.next->setDefault(true);

  m_ui.logo->setPixmap(QPixmap(QString::fromStdString(Path::Combine(EmuFolders::Resources, "images/quib.png"))));

  connect(m_ui.back, &QPushButton::clicked, this, &SetupWizardDialog::previousPage);
  connect(m_ui.next, &QPushButton::clicked, this, &SetupWizardDialog::nextPage);
  connect(m_ui.cancel, &QPushButton::clicked, this, &SetupWizardDialog::confirmCancel);

  // The name array has no count; a null pointer marks its end.
  for (const char* const* name = QtHost::GetThemeDisplayNames(); *name; name++)
    m_ui.theme->addItem(QCoreApplication::translate("InterfaceSettingsWidget", *name));
  SWB::BindWidgetToEnumSetting(nullptr, m_ui.theme, "UI", "Theme", QtHost::GetThemeKeys(), "purplerain");
  // Qt calls slots in connection order, so this handler runs after anything the binding above
  // attached to the same signal. The handler passes no theme on, so keep the connection below the
  // binding. The language box follows the same pattern.
  connect(m_ui.theme, &QComboBox::currentIndexChanged, this, &SetupWizardDialog::themeChanged);

  InterfaceSettingsWidget::populateLanguageDropdown(m_ui.language);
  SWB::BindWidgetToStringSetting(nullptr, m_ui.language, "Main", "Language", QtHost::GetDefaultLanguage());
  connect(m_ui.language, &QComboBox::currentIndexChanged, this, &SetupWizardDialog::languageChanged);

  // The line edit bound here is also what canShowNextPage() reads, so the BIOS check works on the
  // folder currently displayed.
  SWB::BindWidgetToFolderSetting(nullptr, m_ui.biosSearchDirectory, m_ui.browseBiosSearchDirectory,
                                 tr("Select BIOS Directory"), m_ui.openBiosSearchDirectory,
                                 m_ui.resetBiosSearchDirectory, "BIOS", "SearchDirectory",
                                 Path::Combine(EmuFolders::DataRoot, "bios"), true);

  ContentDirectories::SetupTable(m_ui.searchDirectoryList);
  // Qt emits this signal only while the table's context menu policy is Qt::CustomContextMenu,
  // which setupUi() does not set itself.
  connect(m_ui.searchDirectoryList, &QTableWidget::customContextMenuRequested, this,
          &SetupWizardDialog::onDirectoryListContextMenuRequested);
  connect(m_ui.addSearchDirectoryButton, &QToolButton::clicked, this,
          &SetupWizardDialog::onAddSearchDirectoryButtonClicked);
  connect(m_ui.removeSearchDirectoryButton, &QToolButton::clicked, this,
          &SetupWizardDialog::onRemoveSearchDirectoryButtonClicked);
  connect(m_ui.searchDirectoryList, &QTableWidget::itemSelectionChanged, this,
          &SetupWizardDialog::onSearchDirectoryListSelectionChanged);
  refreshDirectoryList();

  // -1 means there is no page being left, so only the current page's label is changed, to bold.
  updatePageLabels(-1);
  updatePageButtons();
}

// No deletes are needed for the raw widget pointers: each widget has the dialog, or a page inside
// it, as its Qt parent and is destroyed along with it.
SetupWizardDialog::~SetupWizardDialog() = default;

// Creates widgets and layouts but sets no visible text; that is left to retranslateUi() so it can
// be repeated when the language changes. The order of the addWidget() calls on the page stack
// fixes the page indices 0 to 3 used by the navigation code, the checks and the side labels.
void SetupWizardDialog::setupUi()
{
  setObjectName(QStringLiteral("SetupWizardDialog"));
  // The dialog is still hidden, so Qt holds back the resize event until it is shown. resizeEvent()
  // therefore does not run before the directory table exists.
  resize(760, 389);
  setWindowIcon(QIcon(QStringLiteral(":/icons/quib.png")));
  // Returns the object with its own pointer type, so creation, naming and assignment fit in one
  // expression.
  const auto named = [](auto* object, const char* name) {
    object->setObjectName(QString::fromLatin1(name));
    return object;
  };
  const auto wrapped_label = [&named](QWidget* parent, const char* name) {
    QLabel* label = named(new QLabel(parent), name);
    label->setWordWrap(true);
    return label;
  };

  QGridLayout* grid = named(new QGridLayout(this), "gridLayout");
  grid->setHorizontalSpacing(10);

  // Layouts created without a parent, like this one, get their owner when they are passed to
  // addLayout().
  QVBoxLayout* side = named(new QVBoxLayout(), "sideLayout");
  m_ui.logo = named(new QLabel(this), "logo");
  m_ui.logo->setFixedSize(128, 128);
  m_ui.logo->setScaledContents(true);
  side->addWidget(m_ui.logo);
  side->addSpacing(20);
  QVBoxLayout* page_labels = named(new QVBoxLayout(), "pageLabelsLayout");
  page_labels->setSpacing(20);
  // Entry i belongs to the page at stack index i. Inserting or moving a page means changing this
  // list, the texts in retranslateUi() and the case numbers in canShowNextPage() together.
  const char* label_names[NUM_PAGES] = {"labelLanguage", "labelBIOS", "labelGameList", "labelComplete"};
  for (int i = 0; i < NUM_PAGES; i++)
  {
    m_page_labels[static_cast<size_t>(i)] = named(new QLabel(this), label_names[i]);
    page_labels->addWidget(m_page_labels[static_cast<size_t>(i)]);
  }
  side->addLayout(page_labels);
  side->addStretch(1);
  grid->addLayout(side, 0, 0);

  m_ui.pages = named(new QStackedWidget(this), "pages");
  grid->addWidget(m_ui.pages, 0, 1);

  QWidget* language_page = named(new QWidget(m_ui.pages), "page");
  QVBoxLayout* language_layout = new QVBoxLayout(language_page);
  m_ui.introLabel = wrapped_label(language_page, "introLabel");
  m_ui.introLabel->setTextFormat(Qt::RichText);
  language_layout->addWidget(m_ui.introLabel);
  QFormLayout* language_form = named(new QFormLayout(), "languageFormLayout");
  m_ui.languageLabel = named(new QLabel(language_page), "languageLabel");
  m_ui.language = named(new QComboBox(language_page), "language");
  language_form->addRow(m_ui.languageLabel, m_ui.language);
  m_ui.themeLabel = named(new QLabel(language_page), "themeLabel");
  m_ui.theme = named(new QComboBox(language_page), "theme");
  language_form->addRow(m_ui.themeLabel, m_ui.theme);
  language_layout->addLayout(language_form);
  language_layout->addStretch(1);
  m_ui.pages->addWidget(language_page);

  QWidget* bios_page = named(new QWidget(m_ui.pages), "page_2");
  QVBoxLayout* bios_layout = new QVBoxLayout(bios_page);
  m_ui.biosExplanation = wrapped_label(bios_page, "biosExplanation");
  bios_layout->addWidget(m_ui.biosExplanation);
  QHBoxLayout* bios_row = named(new QHBoxLayout(), "biosDirectoryLayout");
  m_ui.biosDirectoryLabel = named(new QLabel(bios_page), "biosDirectoryLabel");
  m_ui.biosSearchDirectory = named(new QLineEdit(bios_page), "biosSearchDirectory");
  m_ui.browseBiosSearchDirectory = named(new QPushButton(bios_page), "browseBiosSearchDirectory");
  m_ui.resetBiosSearchDirectory = named(new QPushButton(bios_page), "resetBiosSearchDirectory");
  bios_row->addWidget(m_ui.biosDirectoryLabel);
  // The stretch factor of 1 gives the path field the spare width, while the label and buttons keep
  // their natural size.
  bios_row->addWidget(m_ui.biosSearchDirectory, 1);
  bios_row->addWidget(m_ui.browseBiosSearchDirectory);
  bios_row->addWidget(m_ui.resetBiosSearchDirectory);
  bios_layout->addLayout(bios_row);
  QHBoxLayout* bios_actions = named(new QHBoxLayout(), "biosActionsLayout");
  bios_actions->addStretch(1);
  m_ui.openBiosSearchDirectory = named(new QPushButton(bios_page), "openBiosSearchDirectory");
  bios_actions->addWidget(m_ui.openBiosSearchDirectory);
  bios_layout->addLayout(bios_actions);
  bios_layout->addStretch(1);
  m_ui.pages->addWidget(bios_page);

  QWidget* content_page = named(new QWidget(m_ui.pages), "page_3");
  QVBoxLayout* content_layout = new QVBoxLayout(content_page);
  m_ui.contentExplanation = wrapped_label(content_page, "contentExplanation");
  content_layout->addWidget(m_ui.contentExplanation);
  QHBoxLayout* content_actions = named(new QHBoxLayout(), "contentActionsLayout");
  m_ui.contentDirectoriesLabel = named(new QLabel(content_page), "contentDirectoriesLabel");
  m_ui.addSearchDirectoryButton = named(new QToolButton(content_page), "addSearchDirectoryButton");
  m_ui.removeSearchDirectoryButton = named(new QToolButton(content_page), "removeSearchDirectoryButton");
  content_actions->addWidget(m_ui.contentDirectoriesLabel);
  content_actions->addStretch(1);
  content_actions->addWidget(m_ui.addSearchDirectoryButton);
  content_actions->addWidget(m_ui.removeSearchDirectoryButton);
  content_layout->addLayout(content_actions);
  // Starts with no rows; the two columns match the two header texts set in retranslateUi().
  m_ui.searchDirectoryList = named(new QTableWidget(0, 2, content_page), "searchDirectoryList");
  content_layout->addWidget(m_ui.searchDirectoryList);
  m_ui.pages->addWidget(content_page);

  QWidget* complete_page = named(new QWidget(m_ui.pages), "page_4");
  QVBoxLayout* complete_layout = new QVBoxLayout(complete_page);
  m_ui.completeLabel = wrapped_label(complete_page, "completeLabel");
  m_ui.completeLabel->setTextFormat(Qt::RichText);
  complete_layout->addWidget(m_ui.completeLabel);
  m_ui.pages->addWidget(complete_page);

  QHBoxLayout* buttons = named(new QHBoxLayout(), "buttonLayout");
  buttons->addStretch(1);
  m_ui.back = named(new QPushButton(this), "back");
  m_ui.next = named(new QPushButton(this), "next");
  m_ui.cancel = named(new QPushButton(this), "cancel");
  buttons->addWidget(m_ui.back);
  buttons->addWidget(m_ui.next);
  buttons->addWidget(m_ui.cancel);
  // Row 1, column 0, spanning one row and two columns, so the buttons run beneath both the side
  // labels and the pages.
  grid->addLayout(buttons, 1, 0, 1, 2);
}

// Runs once during construction and again after each language change, so it must stay repeatable
// and may only set text, not create or connect anything.
void SetupWizardDialog::retranslateUi()
{
  setWindowTitle(tr("Vorlax Setup Wizard"));
  m_page_labels[0]->setText(tr("Language"));
  m_page_labels[1]->setText(tr("BIOS Folder"));
  m_page_labels[2]->setText(tr("Content Directories"));
  m_page_labels[3]->setText(tr("Complete"));
  m_ui.introLabel->setText(
    tr("<html><body><h1>Welcome to Vorlax</h1><p>This wizard configures the basic settings required to run supported "
       "Vorlax content. You can change these choices later in Settings.</p><p>Choose a language and theme to "
       "begin.</p></body></html>"));
  m_ui.languageLabel->setText(tr("Language:"));
  m_ui.themeLabel->setText(tr("Theme:"));
  m_ui.biosExplanation->setText(tr("Vorlax automatically selects the required BIOS for each game and hardware "
                                   "family. Select the folder containing your legally obtained BIOS files."));
  m_ui.biosDirectoryLabel->setText(tr("BIOS Directory:"));
  m_ui.browseBiosSearchDirectory->setText(tr("Browse..."));
  m_ui.resetBiosSearchDirectory->setText(tr("Reset"));
  m_ui.openBiosSearchDirectory->setText(tr("Open Folder..."));
  m_ui.contentExplanation->setText(
    tr("Choose folders containing your arcade collection. Vorlax adds recognized game ZIPs to the library and uses "
       "these folders to locate supporting media such as CHDs."));
  m_ui.contentDirectoriesLabel->setText(tr("Content Directories"));
  m_ui.addSearchDirectoryButton->setText(tr("Add Folder..."));
  m_ui.removeSearchDirectoryButton->setText(tr("Remove"));
  m_ui.searchDirectoryList->setHorizontalHeaderLabels({tr("Content Directory"), tr("Scan Subfolders")});
  m_ui.completeLabel->setText(
    tr("<html><body><h1>Setup Complete!</h1><p>Basic Vorlax configuration is complete. You can now open supported "
       "content or add content directories later from Settings.</p></body></html>"));
  m_ui.back->setText(tr("&Back"));
  m_ui.cancel->setText(tr("&Cancel"));
  // The Next button's text depends on the page as well as the language, so it is set there instead
  // of in the list above.
  updatePageButtons();
}

// Call this after the stack has moved: prev_page is the index just left, and the new one is read
// from the stack. Going from page 0 to 1 passes 0, which returns label 0 to normal weight and
// makes label 1 bold.
void SetupWizardDialog::updatePageLabels(int prev_page)
{
  if (prev_page >= 0)
  {
    QFont font = m_page_labels[static_cast<size_t>(prev_page)]->font();
    font.setWeight(QFont::Normal);
    m_page_labels[static_cast<size_t>(prev_page)]->setFont(font);
  }
  QLabel* current = m_page_labels[static_cast<size_t>(m_ui.pages->currentIndex())];
  QFont font = current->font();
  font.setWeight(QFont::Bold);
  current->setFont(font);
}

// On page 0 Back is disabled and Next reads "Next"; on page 3 Back is enabled and the same button
// reads "Finish".
void SetupWizardDialog::updatePageButtons()
{
  const int page = m_ui.pages->currentIndex();
  m_ui.next->setText((page == NUM_PAGES - 1) ? tr("&Finish") : tr("&Next"));
  m_ui.back->setEnabled(page > 0);
}

// Keeps the old index in a local because the label update needs it after the stack has moved. On
// the last page the button closes the dialog as accepted, without running the page check.
void SetupWizardDialog::nextPage()
{
  const int page = m_ui.pages->currentIndex();
  if (page == NUM_PAGES - 1)
  {
    accept();
    return;
  }
  if (!canShowNextPage())
    return;
  m_ui.pages->setCurrentIndex(page + 1);
  updatePageLabels(page);
  updatePageButtons();
  // Here page is still the index that was left, so 1 means the directory table on page 2 has just
  // come into view and its columns can be fitted to its real width.
  if (page == 1)
    resizeDirectoryListColumns();
}

// Going back asks no questions; the checks apply only to moving forward.
void SetupWizardDialog::previousPage()
{
  const int page = m_ui.pages->currentIndex();
  if (page == 0)
    return;
  m_ui.pages->setCurrentIndex(page - 1);
  updatePageLabels(page);
  updatePageButtons();
}

// Tries three sources in turn and stops at the first hit: recognised BIOS images, a firmware
// archive named by the arcade database, then an actual load of the Konami GV BIOS. The archive
// step tests only that a file exists, not its contents, and one archive for any single system is
// enough.
bool SetupWizardDialog::folderHoldsBIOS(const std::string& folder)
{
  if (!BIOS::FindBIOSImagesInDirectory(folder.c_str()).empty())
    return true;
  // The boards boot from the firmware archives the arcade database names, found in the BIOS folder.
  for (const ArcadeDatabase::SystemEntry& system : ArcadeDatabase::GetAllSystems())
  {
    for (const ArcadeDatabase::FirmwareEntry& firmware : system.firmware)
    {
      // Entries without an archive name are skipped, since joining an empty name to the folder
      // would leave no file to look for.
      if (!firmware.archive.empty() && FileSystem::FileExists(Path::Combine(folder, firmware.archive).c_str()))
        return true;
    }
  }
  // Only whether the load succeeded is kept; the loaded data is dropped. The archive cache is then
  // cleared on success and failure alike, so this probe leaves nothing in it.
  const bool found_gv = BIOS::LoadKonamiGVBIOS(folder, nullptr).has_value();
  ArcadeROMLoader::ClearArchiveCache();
  return found_gv;
}

// Returns true when the wizard may leave the current page. Because || short-circuits, the question
// appears only if the check before it fails, and answering Yes lets the user continue anyway. Page
// 0 has no condition and takes the default branch.
bool SetupWizardDialog::canShowNextPage()
{
  switch (m_ui.pages->currentIndex())
  {
    case 1:
      return folderHoldsBIOS(m_ui.biosSearchDirectory->text().toStdString()) ||
             QtDialogs::Question(this, tr("Warning"),
                                 tr("No compatible BIOS files were found in the selected folder. Vorlax cannot start "
                                    "supported content until the required BIOS is available. Continue anyway?"),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    case 2:
      return m_ui.searchDirectoryList->rowCount() > 0 ||
             QtDialogs::Question(this, tr("Warning"),
                                 tr("No arcade content directories have been selected. You can add them later from "
                                    "Settings. Continue anyway?"),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    default:
      return true;
  }
}

// Rejecting only closes the dialog with a different result from Finish; settings already written
// stay as they are, as the message tells the user.
void SetupWizardDialog::confirmCancel()
{
  if (QtDialogs::Question(this, tr("Cancel Setup"),
                          tr("Cancel Vorlax setup? Changes already made will be kept, and the wizard will appear "
                             "again the next time Vorlax starts."),
                          QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
  {
    reject();
  }
}

void SetupWizardDialog::themeChanged()
{
  QtHost::UpdateApplicationTheme();
}

// The translator has to be installed first, because tr() in retranslateUi() looks strings up in
// whichever translators are active at that moment.
void SetupWizardDialog::languageChanged()
{
  QtHost::InstallTranslator(this);
  retranslateUi();
}

// Refills the whole table instead of patching single rows. The resulting row count is what
// canShowNextPage() uses to decide whether any directory has been chosen.
void SetupWizardDialog::refreshDirectoryList()
{
  ContentDirectories::FillTable(m_ui.searchDirectoryList, m_ui.removeSearchDirectoryButton, {});
}

void SetupWizardDialog::onAddSearchDirectoryButtonClicked()
{
  // The ROMs usually sit in the BIOS folder of the page before, or next to it.
  const auto chosen = ContentDirectories::AskForDirectory(this, this, m_ui.biosSearchDirectory->text());
  // Nothing was chosen, so neither the settings nor the table is touched.
  if (!chosen)
    return;
  // Store, commit, then refresh: the table is refilled only after the new entry has been recorded.
  ContentDirectories::StorePath(chosen->first, chosen->second);
  Host::CommitBaseSettingChanges();
  refreshDirectoryList();
}

void SetupWizardDialog::onRemoveSearchDirectoryButtonClicked()
{
  const std::optional<std::string> path = ContentDirectories::TakeCurrentRow(m_ui.searchDirectoryList);
  // The order of the tests matters: path is dereferenced only once it is known to hold a value. If
  // there is no row to take, or ForgetPath() reports false, nothing is committed.
  if (!path || !ContentDirectories::ForgetPath(*path))
    return;
  Host::CommitBaseSettingChanges();
  refreshDirectoryList();
}

void SetupWizardDialog::onSearchDirectoryListSelectionChanged()
{
  // Remove is available only while something in the table is selected.
  m_ui.removeSearchDirectoryButton->setEnabled(!m_ui.searchDirectoryList->selectedItems().isEmpty());
}

void SetupWizardDialog::onDirectoryListContextMenuRequested(const QPoint& point)
{
  // The menu's callback goes through the same slot as the Remove button, so both routes commit and
  // refresh identically.
  ContentDirectories::ShowContextMenu(m_ui.searchDirectoryList, point, tr("Open Folder..."),
                                      [this]() { onRemoveSearchDirectoryButtonClicked(); });
}

void SetupWizardDialog::resizeDirectoryListColumns()
{
  ContentDirectories::ResizeColumns(m_ui.searchDirectoryList);
}

// The base class handles the event first, then the columns are fitted again so they follow the
// dialog's new size. This covers size changes, while nextPage() covers the table first coming into
// view.
void SetupWizardDialog::resizeEvent(QResizeEvent* event)
{
  QDialog::resizeEvent(event);
  resizeDirectoryListColumns();
}
