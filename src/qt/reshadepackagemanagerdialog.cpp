/*
 * Runs the package manager window: it downloads the catalog, shows each package with its effects,
 * and passes check, install and remove requests to the functions in ReShadePackages. m_packages
 * holds the shown entries and m_installed_packages the manifests read from disk; list rows refer
 * to m_packages by index. Downloads block their caller but keep processing events. A successful
 * compatibility check leaves its archive in a one-entry cache, which the next install of the same
 * address uses up. After an install or removal the manifests are read again first, then the list
 * is rebuilt from them, then the emulation thread reloads its shaders.
 */
#include "qt/reshadepackagemanagerdialog.h"
#include "qt/qtdialogs.h"
#include "qt/qtemuthread.h"
#include "qt/qthost.h"
#include "qt/qtprogresscallback.h"
#include "qt/qtutils.h"

#include "common/http_downloader.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <string_view>

using namespace ReShadePackages;

namespace {

// 16 MiB, or 16,777,216 bytes, for the catalog text alone; package archives are downloaded under
// MAX_EXTRACTED_SIZE instead.
constexpr u64 MAX_CATALOG_SIZE = 16 * 1024 * 1024;
// Doubles as a marker: showFailure compares the error with this text and stays silent on a match,
// so no other failure may use the same words.
constexpr const char* DOWNLOAD_FAILED = "Download cancelled or failed.";

// Reads the bytes as UTF-8, which is also what toStdString writes, so an effect name stored in a
// list row comes back unchanged when an install collects it.
QString FromStd(const std::string& text)
{
  return QString::fromStdString(text);
}

// Third-party code is fetched: only https, except plain http to this machine (which tests serve).
bool IsAllowedAddress(std::string_view url)
{
  if (url.size() >= 8 && EqualsNoCase(url.substr(0, 8), "https://"))
    return true;
  if (url.size() < 7 || !EqualsNoCase(url.substr(0, 7), "http://"))
    return false;
  const std::string_view rest = url.substr(7);
  for (const std::string_view host : {"127.0.0.1", "localhost", "[::1]"})
  {
    if (rest.size() >= host.size() && EqualsNoCase(rest.substr(0, host.size()), host) &&
        (rest.size() == host.size() || rest[host.size()] == ':' || rest[host.size()] == '/'))
    {
      return true;
    }
  }
  return false;
}

} // namespace

std::unique_ptr<HTTPDownloader> ReShadePackageManagerDialog::CreateDownloader()
{
  return HTTPDownloader::Create(QtHost::GetHTTPUserAgent());
}

ReShadePackageManagerDialog::ReShadePackageManagerDialog(QWidget* parent)
  : ReShadePackageManagerDialog(parent, CreateDownloader())
{
}

// `http` may be null. The window still opens then, but without the first catalog download and with
// refresh and check disabled. `loader` is kept for the compatibility checks made later.
ReShadePackageManagerDialog::ReShadePackageManagerDialog(QWidget* parent, std::unique_ptr<HTTPDownloader> http,
                                                         EffectLoader loader)
  : QDialog(parent), m_http(std::move(http)), m_loader(std::move(loader))
{
  setWindowTitle(tr("ReShade Effect Packages"));
  setMinimumSize(900, 600);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  QVBoxLayout* layout = new QVBoxLayout(this);
  QLabel* intro = new QLabel(
    tr("Packages are downloaded from ReShade's official EffectPackages.ini catalog. Vorlax can automatically preflight "
       "each effect with its actual ReShadeFX loader and disable effects that use unsupported constructs. A successful "
       "preflight does not guarantee identical behavior on every graphics backend."),
    this);
  intro->setWordWrap(true);
  layout->addWidget(intro);

  QSplitter* splitter = new QSplitter(Qt::Horizontal, this);
  m_package_list = new QTreeWidget(splitter);
  m_package_list->setObjectName(QStringLiteral("packageList"));
  m_package_list->setHeaderLabels({tr("Package"), tr("Status")});
  m_package_list->setRootIsDecorated(false);
  m_package_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_package_list->setAlternatingRowColors(true);
  m_package_list->header()->setStretchLastSection(false);
  m_package_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  m_package_list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  splitter->addWidget(m_package_list);

  QWidget* panel = new QWidget(splitter);
  QVBoxLayout* panel_layout = new QVBoxLayout(panel);
  m_details_label = new QLabel(panel);
  m_details_label->setObjectName(QStringLiteral("detailsLabel"));
  m_details_label->setWordWrap(true);
  m_details_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  panel_layout->addWidget(m_details_label);
  panel_layout->addWidget(new QLabel(tr("Effects to install:"), panel));
  m_effect_list = new QListWidget(panel);
  m_effect_list->setObjectName(QStringLiteral("effectList"));
  m_effect_list->setAlternatingRowColors(true);
  // Stretch 1 gives the effect list the spare height of the panel; the labels keep the height they
  // need.
  panel_layout->addWidget(m_effect_list, 1);
  m_status_label = new QLabel(panel);
  m_status_label->setObjectName(QStringLiteral("statusLabel"));
  m_status_label->setWordWrap(true);
  panel_layout->addWidget(m_status_label);
  splitter->addWidget(panel);
  // Extra width is shared 2 to 3 between the package list and the details panel.
  splitter->setStretchFactor(0, 2);
  splitter->setStretchFactor(1, 3);
  layout->addWidget(splitter, 1);

  QHBoxLayout* buttons = new QHBoxLayout();
  // Adds each button to the row as it is created, so the order of the calls below is the order on
  // screen. The stretch between them pushes Remove and Install to the right edge.
  const auto button = [this, buttons](const QString& text, const char* name) {
    QPushButton* b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    buttons->addWidget(b);
    return b;
  };
  m_refresh_button = button(tr("Refresh Catalog"), "refreshCatalog");
  m_check_button = button(tr("Check Compatibility"), "checkCompatibility");
  m_repository_button = button(tr("Repository"), "repository");
  buttons->addStretch(1);
  m_remove_button = button(tr("Remove"), "remove");
  m_install_button = button(tr("Install"), "install");
  layout->addLayout(buttons);

  QDialogButtonBox* box = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // Close has the reject role in Qt, so a click arrives as rejected and not as accepted.
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(box);

  connect(m_refresh_button, &QPushButton::clicked, this, &ReShadePackageManagerDialog::onRefreshCatalogClicked);
  connect(m_check_button, &QPushButton::clicked, this, &ReShadePackageManagerDialog::onCheckCompatibilityClicked);
  connect(m_repository_button, &QPushButton::clicked, this, &ReShadePackageManagerDialog::onRepositoryClicked);
  connect(m_install_button, &QPushButton::clicked, this, &ReShadePackageManagerDialog::onInstallClicked);
  connect(m_remove_button, &QPushButton::clicked, this, &ReShadePackageManagerDialog::onRemoveClicked);
  connect(m_package_list, &QTreeWidget::itemSelectionChanged, this,
          &ReShadePackageManagerDialog::onPackageSelectionChanged);

  loadInstalledPackages();
  // m_packages is still empty here, so this only puts the panel in its "nothing selected" state,
  // with check, repository, install and remove disabled.
  rebuildPackageList({});

  if (m_http)
  {
    // Deferred to the event loop because refreshCatalog blocks in a loop of its own and opens a
    // modal progress window; called directly, it would do so before the constructor had returned.
    QTimer::singleShot(0, this, &ReShadePackageManagerDialog::refreshCatalog);
  }
  else
  {
    m_status_label->setText(tr("HTTP support is unavailable in this build."));
    m_refresh_button->setEnabled(false);
    m_check_button->setEnabled(false);
  }
}

// Defined here, where HTTPDownloader is a complete type, as the unique_ptr member needs in order
// to delete it.
ReShadePackageManagerDialog::~ReShadePackageManagerDialog() = default;

// Fetches `url` and returns once the request has ended, processing window events meanwhile. `data`
// is written only on success and is never empty then. Cancelling returns false without a message;
// a failed request or an empty body shows its own error box, so callers need not report it again.
bool ReShadePackageManagerDialog::downloadWithProgress(const std::string& url, const QString& status, u64 max_size,
                                                       std::vector<u8>* data)
{
  if (!m_http)
    return false;

  // Stays empty until the request's callback runs. An empty result after the loop is treated like
  // a cancelled download.
  std::optional<s32> result;
  std::vector<u8> received;
  {
    QtModalProgressCallback progress(this, 0.0f);
    progress.SetTitle(tr("ReShade Effect Packages").toStdString());
    progress.SetStatusText(status.toStdString());
    progress.SetCancellable(true);

    if (!IsAllowedAddress(url))
    {
      // A refused address sends no request and takes the same error path as a failed one.
      result = HTTPDownloader::STATUS_ERROR;
    }
    else
    {
      // The callback writes to the two locals above by reference. That holds because the loop
      // below does not leave this function until the downloader has no requests left.
      m_http->CreateRequest(
        url,
        [&result, &received](s32 status_code, const std::string&, HTTPDownloader::Request::Data body) {
          result = status_code;
          if (status_code == 200)
            received = std::move(body);
        },
        &progress, max_size);

      for (;;)
      {
        {
          // This lock covers only the test and is released at the closing brace, so the event
          // handlers run by processEvents do not run while it is held. It is taken again for the
          // poll.
          std::unique_lock lock = m_http->GetLock();
          if (!m_http->HasAnyRequests())
            break;
        }
        // Keeps the window painting and lets the Cancel button respond; the argument 10 limits one
        // pass to about ten milliseconds.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::unique_lock lock = m_http->GetLock();
        m_http->LockedPollRequests(lock);
      }
    }

    if (!result || *result == HTTPDownloader::STATUS_CANCELLED)
      return false;
    // Reported apart from other failures because the status is 200. It also lets installPackage
    // read empty cached data as "nothing cached".
    if (*result == 200 && received.empty())
    {
      QtDialogs::Critical(this, tr("Download Failed"), tr("The server returned an empty response."));
      return false;
    }
    if (*result != 200)
    {
      QtDialogs::Critical(this, tr("Download Failed"), tr("The download failed with HTTP status %1.").arg(*result));
      return false;
    }
  }
  *data = std::move(received);
  return true;
}

// Downloads the package and loads its effects through m_loader, which updates `package` on
// success. Only an archive that passed is cached; after a failure the cache keeps what it held
// before.
bool ReShadePackageManagerDialog::checkPackageCompatibility(PackageInfo* package, std::string* error)
{
  std::vector<u8> data;
  // The extraction limit, 0x30000000 bytes or 768 MiB, serves here as the limit on the compressed
  // archive too.
  if (!downloadWithProgress(package->download_url,
                            tr("Checking compatibility for %1...").arg(FromStd(package->package_name)),
                            MAX_EXTRACTED_SIZE, &data))
  {
    *error = DOWNLOAD_FAILED;
    return false;
  }
  if (!CheckPackageCompatibility(package, data, m_loader, error))
    return false;
  // The address is stored with the bytes because installPackage uses it to decide whether they
  // belong to the package at hand.
  m_cached_download_url = package->download_url;
  m_cached_download_data = std::move(data);
  return true;
}

// Installs the files for `selected`, from the cached archive if its address matches and from a new
// download otherwise. m_installed_packages must be current, since InstallPackage reads it for the
// ownership check; the caller reloads it afterwards.
bool ReShadePackageManagerDialog::installPackage(const PackageInfo& package, const std::vector<std::string>& selected,
                                                 std::string* error)
{
  std::vector<u8> data;
  // The test for data is needed as well: after the cache is cleared its address is "", which would
  // match a package that has no address.
  if (EqualsNoCase(m_cached_download_url, package.download_url) && !m_cached_download_data.empty())
  {
    // The cache is emptied before the install runs, so the archive is not held twice and a retry
    // after a failed install downloads it again.
    data = std::move(m_cached_download_data);
    m_cached_download_data = {};
    m_cached_download_url.clear();
  }
  else if (!downloadWithProgress(package.download_url, tr("Downloading %1...").arg(FromStd(package.package_name)),
                                 MAX_EXTRACTED_SIZE, &data))
  {
    *error = DOWNLOAD_FAILED;
    return false;
  }
  return InstallPackage(package, data, selected, m_installed_packages, error);
}

// Replaces m_packages with the downloaded catalog merged with the installed packages. If the
// download fails or nothing can be parsed, the present list stays. Results of earlier
// compatibility checks are not carried over to the new entries.
void ReShadePackageManagerDialog::refreshCatalog()
{
  // Dropped before the download, so even a failed refresh makes the next install fetch its archive
  // again.
  m_cached_download_url.clear();
  m_cached_download_data = {};

  std::vector<u8> data;
  if (!downloadWithProgress(GetCatalogURL(), tr("Downloading the official ReShade effect package catalog..."),
                            MAX_CATALOG_SIZE, &data))
  {
    return;
  }

  std::vector<PackageInfo> packages =
    ParseCatalog(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  if (packages.empty())
  {
    QtDialogs::Critical(this, tr("Catalog Error"), tr("No effect packages were found in the downloaded catalog."));
    return;
  }
  SortPackages(&packages);
  // The manifests have to be read before the merge, which works from m_installed_packages.
  loadInstalledPackages();
  MergeInstalledPackages(&packages, m_installed_packages);
  // Sorted again because the merge may have changed the list.
  SortPackages(&packages);
  m_packages = std::move(packages);
  rebuildPackageList({});
  // Set after the rebuild, because updatePackageDetails writes to the same label and would replace
  // this text.
  m_status_label->setText(
    tr("Loaded %1 packages from the official ReShade catalog.").arg(static_cast<qsizetype>(m_packages.size())));
}

void ReShadePackageManagerDialog::loadInstalledPackages()
{
  m_installed_packages = LoadInstalledPackages();
}

// The pointer leads into m_installed_packages and is valid only until loadInstalledPackages
// replaces that vector; null when no manifest matches.
const ReShadePackages::InstalledPackage* ReShadePackageManagerDialog::findInstalledPackage(const PackageInfo& package) const
{
  const int index = FindInstalledPackage(m_installed_packages, package);
  return (index < 0) ? nullptr : &m_installed_packages[static_cast<size_t>(index)];
}

// Reads the index that rebuildPackageList stored in the row. It is empty with no selection, and
// also when the index is past the end of m_packages, so callers can use the result without another
// range check.
std::optional<size_t> ReShadePackageManagerDialog::getSelectedPackageIndex() const
{
  const QList<QTreeWidgetItem*> selected = m_package_list->selectedItems();
  if (selected.isEmpty())
    return std::nullopt;
  bool ok = false;
  const qulonglong index = selected.front()->data(0, Qt::UserRole).toULongLong(&ok);
  if (!ok || index >= m_packages.size())
    return std::nullopt;
  return static_cast<size_t>(index);
}

// Fills the list from m_packages and selects the row whose address equals `select_url`, or the
// first row if none does. Call it after m_packages or m_installed_packages changes, as the rows
// and their status are not updated otherwise.
void ReShadePackageManagerDialog::rebuildPackageList(const std::string& select_url)
{
  std::string url = select_url;
  if (url.empty())
  {
    // Has to run before clear(), which deletes the rows that hold the selection.
    if (const std::optional<size_t> index = getSelectedPackageIndex())
      url = m_packages[*index].download_url;
  }

  // Without this, clear() and setCurrentItem would each trigger onPackageSelectionChanged while
  // the list is half built. The details are therefore refreshed by the explicit call at the end.
  const QSignalBlocker blocker(m_package_list);
  m_package_list->clear();
  QTreeWidgetItem* current = nullptr;
  for (size_t i = 0; i < m_packages.size(); i++)
  {
    const PackageInfo& package = m_packages[i];
    QString status;
    // A checked package shows its check result here in place of "Installed" or "Available".
    if (package.compatibility_checked)
    {
      const auto compatible = std::count_if(package.compatibility.begin(), package.compatibility.end(),
                                            [](const EffectCompatibility& result) {
                                              return result.state == CompatibilityState::Compatible;
                                            });
      // With five results, three compatible ones give "3 compatible" and five give "Compatible".
      // None gives "Unsupported", even if the results are all Unknown.
      if (compatible == 0)
        status = tr("Unsupported");
      else if (static_cast<size_t>(compatible) < package.compatibility.size())
        status = tr("%1 compatible").arg(static_cast<qsizetype>(compatible));
      else
        status = tr("Compatible");
    }
    else
    {
      status = findInstalledPackage(package) ? tr("Installed") : tr("Available");
    }
    QTreeWidgetItem* item = new QTreeWidgetItem(m_package_list, {FromStd(package.package_name), status});
    item->setData(0, Qt::UserRole, static_cast<qulonglong>(i));
    if (!url.empty() && EqualsNoCase(url, package.download_url))
      current = item;
  }
  if (!current && m_package_list->topLevelItemCount() > 0)
    current = m_package_list->topLevelItem(0);
  if (current)
  {
    m_package_list->setCurrentItem(current);
    current->setSelected(true);
  }
  updatePackageDetails();
}

// Rebuilds the right-hand panel for the selected package. The effect rows are created anew each
// time, so tick marks are worked out again from the manifest and not kept from the old rows.
void ReShadePackageManagerDialog::updatePackageDetails()
{
  m_effect_list->clear();
  const std::optional<size_t> index = getSelectedPackageIndex();
  if (!index)
  {
    m_details_label->clear();
    m_check_button->setEnabled(false);
    m_repository_button->setEnabled(false);
    m_install_button->setEnabled(false);
    m_remove_button->setEnabled(false);
    return;
  }

  const PackageInfo& package = m_packages[*index];
  const InstalledPackage* manifest = findInstalledPackage(package);
  QString details = FromStd(package.description);
  if (!package.in_catalog)
    details += tr("\n\nThis package is installed locally but is no longer listed in the current catalog.");
  m_details_label->setText(details);

  // Indexed by the numeric value of CompatibilityState, so this relies on Compatible, Unsupported
  // and Unknown being 0, 1 and 2; the status text below reads them in that order.
  int counts[3] = {};
  for (const std::string& name : package.effect_files)
  {
    const auto result =
      std::find_if(package.compatibility.begin(), package.compatibility.end(),
                   [&name](const EffectCompatibility& entry) { return EqualsNoCase(entry.effect, name); });
    QString text = FromStd(name);
    if (result != package.compatibility.end())
    {
      switch (result->state)
      {
        case CompatibilityState::Compatible:
          text += tr("  [Compatible]");
          break;
        case CompatibilityState::Unsupported:
          text += tr("  [Unsupported]");
          break;
        case CompatibilityState::Unknown:
          text += tr("  [Unknown]");
          break;
      }
      counts[static_cast<int>(result->state)]++;
    }
    QListWidgetItem* item = new QListWidgetItem(text, m_effect_list);
    // The plain name is stored apart from the visible text, which may end in a suffix such as "
    // [Compatible]". The install reads this value.
    item->setData(Qt::UserRole, FromStd(name));
    // Before a check no effect has a result, so every one can be ticked; afterwards only the
    // compatible ones can.
    if (result == package.compatibility.end() || result->state == CompatibilityState::Compatible)
    {
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      // Everything starts ticked for a package that is not installed or whose manifest records no
      // selection. Otherwise the recorded choice is restored: if the manifest lists only "A.fx",
      // then "a.fx" is ticked and "B.fx" is not.
      const bool ticked = !manifest || manifest->selected_effects.empty() ||
                          std::any_of(manifest->selected_effects.begin(), manifest->selected_effects.end(),
                                      [&name](const std::string& selected) { return EqualsNoCase(selected, name); });
      item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
    else
    {
      // List items are checkable by default in Qt, so the flag must be cleared. onInstallClicked
      // takes only checkable rows, which keeps these effects out of the install.
      item->setFlags(item->flags() & ~(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable));
      if (!result->message.empty())
        item->setToolTip(FromStd(result->message));
    }
  }
  if (package.effect_files.empty())
  {
    // An explanatory row, not an effect. It loses the same flags so that it can be neither chosen
    // nor collected by an install.
    QListWidgetItem* item = new QListWidgetItem(
      package.in_catalog ?
        tr("This package does not provide an individual effect list; all shader files will be installed.") :
        tr("Effect selection is unavailable for this installed package."),
      m_effect_list);
    item->setFlags(item->flags() & ~(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable));
  }

  const bool installable = package.in_catalog && !package.download_url.empty();
  m_check_button->setEnabled(installable && m_http);
  m_install_button->setEnabled(installable);
  m_repository_button->setEnabled(!package.repository_url.empty());
  // Depends on the manifest alone, so a package that has left the catalog can still be removed.
  m_remove_button->setEnabled(manifest != nullptr);
  m_install_button->setText(manifest ? tr("Update / Reinstall") : tr("Install"));

  if (package.compatibility_checked)
  {
    m_status_label->setText(tr("Compatibility preflight: %1 compatible, %2 unsupported, %3 unknown. Unsupported and "
                               "unknown effects are disabled.")
                              .arg(counts[0])
                              .arg(counts[1])
                              .arg(counts[2]));
  }
  else if (package.in_catalog)
  {
    m_status_label->setText(tr("Compatibility has not been checked for this package yet."));
  }
}

// Shows `error` unless it is the download marker, since downloadWithProgress has already told the
// user or the user cancelled.
void ReShadePackageManagerDialog::showFailure(const QString& title, const std::string& error)
{
  if (error != DOWNLOAD_FAILED)
    QtDialogs::Critical(this, title, FromStd(error));
}

void ReShadePackageManagerDialog::reloadShaders()
{
  // There may be no emulation thread, in which case nothing has to be reloaded.
  if (g_emu_thread)
    g_emu_thread->reloadPostProcessingShaders();
}

void ReShadePackageManagerDialog::onRefreshCatalogClicked()
{
  refreshCatalog();
}

void ReShadePackageManagerDialog::onPackageSelectionChanged()
{
  updatePackageDetails();
}

void ReShadePackageManagerDialog::onCheckCompatibilityClicked()
{
  const std::optional<size_t> index = getSelectedPackageIndex();
  if (!index || !m_packages[*index].in_catalog)
    return;
  std::string error;
  // The rebuild is given the address so that the checked package stays selected while its status
  // and effect rows change.
  if (checkPackageCompatibility(&m_packages[*index], &error))
    rebuildPackageList(m_packages[*index].download_url);
  else
    showFailure(tr("Compatibility Check Failed"), error);
}

void ReShadePackageManagerDialog::onRepositoryClicked()
{
  const std::optional<size_t> index = getSelectedPackageIndex();
  if (index && !m_packages[*index].repository_url.empty())
    QtUtils::OpenURLFromString(this, m_packages[*index].repository_url.c_str());
}

// Checks the package first if that has not been done, collects the ticked effects, installs them
// and refreshes the window. Any failure or an empty selection ends it before the manifests are
// reloaded.
void ReShadePackageManagerDialog::onInstallClicked()
{
  const std::optional<size_t> index = getSelectedPackageIndex();
  if (!index || !m_packages[*index].in_catalog)
    return;
  PackageInfo& package = m_packages[*index];

  std::string error;
  if (!package.compatibility_checked)
  {
    if (!checkPackageCompatibility(&package, &error))
    {
      showFailure(tr("Compatibility Check Failed"), error);
      return;
    }
    // The rows must reflect the new results before the loop below reads them; effects that did not
    // pass lose their tick box here.
    updatePackageDetails();
  }

  std::vector<std::string> selected;
  for (int i = 0; i < m_effect_list->count(); i++)
  {
    const QListWidgetItem* item = m_effect_list->item(i);
    if ((item->flags() & Qt::ItemIsUserCheckable) && item->checkState() == Qt::Checked)
      selected.push_back(item->data(Qt::UserRole).toString().toStdString());
  }
  if (selected.empty())
  {
    QtDialogs::Information(this, tr("Install Package"), tr("No compatible effects are selected for installation."));
    return;
  }

  // A copy, because installPackage may process events during a download and the entry is still
  // needed afterwards for its address and name.
  const PackageInfo chosen = package;
  if (!installPackage(chosen, selected, &error))
  {
    showFailure(tr("Package Installation Failed"), error);
    return;
  }
  // This order matters: the rebuild takes the installed state and the tick marks from the
  // manifests just read.
  loadInstalledPackages();
  rebuildPackageList(chosen.download_url);
  reloadShaders();
  QtDialogs::Information(this, tr("ReShade Effect Packages"),
                         tr("%1 was installed successfully.").arg(FromStd(chosen.package_name)));
}

// Asks for confirmation and deletes what the manifest records. On failure the error is shown and
// the list is left as it was.
void ReShadePackageManagerDialog::onRemoveClicked()
{
  const std::optional<size_t> index = getSelectedPackageIndex();
  if (!index)
    return;
  const PackageInfo package = m_packages[*index];
  const InstalledPackage* found = findInstalledPackage(package);
  if (!found)
    return;
  // Copied because `found` points into m_installed_packages, and the question box processes events
  // before the manifest is used.
  const InstalledPackage manifest = *found;

  // No is the default button, so pressing Enter does not delete anything.
  if (QtDialogs::Question(this, tr("Remove Package"),
                          tr("Remove %1 and the shader/texture files recorded in its Vorlax package manifest?\n\n"
                             "Shaders from this package that are currently in a post-processing chain may fail to "
                             "reload.")
                            .arg(FromStd(package.package_name)),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
  {
    return;
  }

  std::string error;
  // The manifest is deleted last, so a removal that stops part way leaves it on disk.
  if (!RemovePackage(manifest, &error))
  {
    QtDialogs::Critical(this, tr("Package Removal Failed"), FromStd(error));
    return;
  }
  loadInstalledPackages();
  rebuildPackageList(package.download_url);
  reloadShaders();
  QtDialogs::Information(this, tr("ReShade Effect Packages"), tr("%1 was removed.").arg(FromStd(package.package_name)));
}
