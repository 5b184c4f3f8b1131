// The window that browses ReShade's effect-package catalog and installs, updates and removes packages.
#pragma once

#include "qt/reshadepackageinstaller.h"

#include "common/types.h"

#include <QtWidgets/QDialog>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class HTTPDownloader;
class QLabel;
class QListWidget;
class QPushButton;
class QTreeWidget;

class ReShadePackageManagerDialog : public QDialog
{
  Q_OBJECT

public:
  using PackageInfo = ReShadePackages::PackageInfo;
  using InstalledPackage = ReShadePackages::InstalledPackage;

  // `http` null: no downloads (the catalog stays empty). `loader` checks each effect of a preflight.
  ReShadePackageManagerDialog(QWidget* parent, std::unique_ptr<HTTPDownloader> http,
                              ReShadePackages::EffectLoader loader = ReShadePackages::LoadEffectWithPostProcessing);
  explicit ReShadePackageManagerDialog(QWidget* parent);
  ~ReShadePackageManagerDialog() override;

  // The program's downloader with its user agent; null when it cannot be created.
  static std::unique_ptr<HTTPDownloader> CreateDownloader();

  HTTPDownloader* GetDownloader() const { return m_http.get(); }

private Q_SLOTS:
  void onRefreshCatalogClicked();
  void onCheckCompatibilityClicked();
  void onRepositoryClicked();
  void onInstallClicked();
  void onRemoveClicked();
  void onPackageSelectionChanged();

private:
  bool downloadWithProgress(const std::string& url, const QString& status, u64 max_size, std::vector<u8>* data);
  bool checkPackageCompatibility(PackageInfo* package, std::string* error);
  bool installPackage(const PackageInfo& package, const std::vector<std::string>& selected, std::string* error);
  void refreshCatalog();
  void loadInstalledPackages();
  const InstalledPackage* findInstalledPackage(const PackageInfo& package) const;
  std::optional<size_t> getSelectedPackageIndex() const;
  void rebuildPackageList(const std::string& select_url);
  void updatePackageDetails();
  // A failure text in a box, except the silent cancelled download.
  void showFailure(const QString& title, const std::string& error);
  void reloadShaders();

  std::unique_ptr<HTTPDownloader> m_http;
  ReShadePackages::EffectLoader m_loader;
  std::vector<PackageInfo> m_packages;
  std::vector<InstalledPackage> m_installed_packages;
  std::string m_cached_download_url;
  std::vector<u8> m_cached_download_data;

  QTreeWidget* m_package_list = nullptr;
  QLabel* m_details_label = nullptr;
  QListWidget* m_effect_list = nullptr;
  QLabel* m_status_label = nullptr;
  QPushButton* m_refresh_button = nullptr;
  QPushButton* m_check_button = nullptr;
  QPushButton* m_repository_button = nullptr;
  QPushButton* m_install_button = nullptr;
  QPushButton* m_remove_button = nullptr;
};
