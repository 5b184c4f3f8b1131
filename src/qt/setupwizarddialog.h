// The first-run wizard: language and theme, the BIOS folder, the content directories, done.
// Every choice goes to the base settings layer at once, so a cancelled wizard keeps them.
#pragma once

#include <QtWidgets/QDialog>

#include <array>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QToolButton;

class SetupWizardDialog final : public QDialog
{
  Q_OBJECT

public:
  static constexpr int NUM_PAGES = 4;

  SetupWizardDialog();
  ~SetupWizardDialog() override;

  // The BIOS page's gate: a known image directly in the folder, else the Konami GV archive.
  static bool folderHoldsBIOS(const std::string& folder);

  QStackedWidget* pages() const { return m_ui.pages; }
  QTableWidget* directoryList() const { return m_ui.searchDirectoryList; }

private Q_SLOTS:
  bool canShowNextPage();
  void previousPage();
  void nextPage();
  void confirmCancel();
  void themeChanged();
  void languageChanged();
  void onDirectoryListContextMenuRequested(const QPoint& point);
  void onAddSearchDirectoryButtonClicked();
  void onRemoveSearchDirectoryButtonClicked();
  void onSearchDirectoryListSelectionChanged();
  void refreshDirectoryList();
  void resizeDirectoryListColumns();

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  struct Ui
  {
    QLabel* logo;
    QStackedWidget* pages;
    QLabel* introLabel;
    QLabel* languageLabel;
    QComboBox* language;
    QLabel* themeLabel;
    QComboBox* theme;
    QLabel* biosExplanation;
    QLabel* biosDirectoryLabel;
    QLineEdit* biosSearchDirectory;
    QPushButton* browseBiosSearchDirectory;
    QPushButton* resetBiosSearchDirectory;
    QPushButton* openBiosSearchDirectory;
    QLabel* contentExplanation;
    QLabel* contentDirectoriesLabel;
    QToolButton* addSearchDirectoryButton;
    QToolButton* removeSearchDirectoryButton;
    QTableWidget* searchDirectoryList;
    QLabel* completeLabel;
    QPushButton* back;
    QPushButton* next;
    QPushButton* cancel;
  };

  void setupUi();
  void retranslateUi();
  void updatePageLabels(int prev_page);
  void updatePageButtons();

  Ui m_ui;
  std::array<QLabel*, NUM_PAGES> m_page_labels{};
};
