/*
 * Copies images picked by the user into the bezel and cover folders and reports failures in a
 * dialog. Bezels go through a temporary file that replaces the target only once complete, while
 * covers are copied directly after the user agrees to replace an existing one. Both imports check
 * their input before touching the disk, and the two small error helpers show the message and
 * supply the failure value to return.
 */
#include "qt/gamelistartwork.h"
#include "qt/mainwindow.h"
#include "qt/qtdialogs.h"

#include "common/path.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>

#include <algorithm>
#include <array>

namespace GameListArtwork {
namespace {

// Returning nullopt_t lets a caller report and leave in one statement, since it converts to the
// empty optional.
std::nullopt_t BezelError(QWidget* parent, const QString& message)
{
  QtDialogs::Critical(parent, MainWindow::tr("Bezel Image Error"), message);
  return std::nullopt;
}

bool CopyError(QWidget* parent, const QString& message)
{
  QtDialogs::Critical(parent, MainWindow::tr("Copy Error"), message);
  return false;
}

} // namespace

std::optional<QString> ImportBezelImage(QWidget* parent, const std::string& serial, const QString& source,
                                        const QString& bezels_folder)
{
  if (serial.empty() || source.isEmpty())
    return std::nullopt;

  const QFileInfo source_info(source);
  if (!source_info.exists() || !source_info.isFile())
    return BezelError(parent, MainWindow::tr("The selected bezel image does not exist."));

  // Takes the text after the last dot, so "Art.v2.PNG" is tested, and later stored, as "png". The
  // test looks at the name and not at the image data.
  const QString suffix = source_info.suffix().toLower();
  static constexpr std::array<const char*, 5> SUFFIXES = {"png", "webp", "jpg", "jpeg", "bmp"};
  if (std::none_of(SUFFIXES.begin(), SUFFIXES.end(), [&suffix](const char* s) { return suffix == QLatin1StringView(s); }))
    return BezelError(parent, MainWindow::tr("The selected file is not a supported bezel image."));

  // mkpath also creates missing parents and succeeds when the folder already exists.
  if (!QDir().mkpath(bezels_folder))
  {
    return BezelError(parent,
                      MainWindow::tr("Failed to create the bezel directory '%1'.").arg(QDir::toNativeSeparators(bezels_folder)));
  }

  const QString target = QDir(bezels_folder)
                           .filePath(QString::fromStdString(Path::SanitizeFileName(serial, true)) + QChar('.') + suffix);
  const QString native_target = QDir::toNativeSeparators(target);
  // Picking the image already in use counts as success with nothing copied. This has to precede
  // opening the files, as source and target are then the same one.
  if (source_info == QFileInfo(target))
    return native_target;

  QFile input(source);
  if (!input.open(QIODevice::ReadOnly))
    return BezelError(parent, MainWindow::tr("Failed to open bezel image '%1'.").arg(QDir::toNativeSeparators(source)));
  // QSaveFile writes elsewhere until commit(), so an earlier bezel of that name survives any
  // failure below.
  QSaveFile output(target);
  if (!output.open(QIODevice::WriteOnly))
    return BezelError(parent, MainWindow::tr("Failed to create bezel image '%1'.").arg(native_target));

  for (;;)
  {
    // Reading in chunks bounds memory use. With the 1048576-byte limit, a 2621440-byte file takes
    // two full reads and one of 524288, then an empty one.
    const QByteArray chunk = input.read(BEZEL_COPY_CHUNK_SIZE);
    // An empty chunk means either the end of the file or a read error; only error() tells them
    // apart.
    if (chunk.isEmpty())
    {
      if (input.error() != QFileDevice::NoError)
      {
        output.cancelWriting();
        return BezelError(parent, MainWindow::tr("Failed while reading bezel image '%1'.").arg(QDir::toNativeSeparators(source)));
      }
      break;
    }
    // A short write counts as a failure, so a truncated image is never committed.
    if (output.write(chunk) != chunk.size())
    {
      output.cancelWriting();
      return BezelError(parent, MainWindow::tr("Failed while copying bezel image to '%1'.").arg(native_target));
    }
  }
  // Errors held back until the final flush or rename show up here, so success is known only after
  // this call.
  if (!output.commit())
    return BezelError(parent, MainWindow::tr("Failed to save bezel image '%1'.").arg(native_target));
  return native_target;
}

// Both paths must exist, as canonicalFilePath() is empty otherwise. The added '/' stops
// "/data/covers2/a.png" from matching "/data/covers", and means the folder isn't inside itself.
bool IsInsideFolder(const QString& path, const QString& folder)
{
  const QString canonical_path = QFileInfo(path).canonicalFilePath();
  const QString canonical_folder = QFileInfo(folder).canonicalFilePath();
  return !canonical_path.isEmpty() && !canonical_folder.isEmpty() &&
         canonical_path.startsWith(canonical_folder + QChar('/'));
}

// An empty choice or target, or a "No" to the question, returns false without an error message. An
// old cover stored under a different path is removed last, so it is still there if the copy fails.
bool ImportCoverImage(QWidget* parent, const QString& chosen, const QString& existing_cover, const QString& target,
                      const QString& covers_folder)
{
  if (chosen.isEmpty() || target.isEmpty())
    return false;

  if (!existing_cover.isEmpty())
  {
    if (QFileInfo(existing_cover) == QFileInfo(chosen))
      return CopyError(parent, MainWindow::tr("You must select a different file to the current cover image."));
    if (QtDialogs::Question(parent, MainWindow::tr("Cover Already Exists"),
                            MainWindow::tr("A cover image for this game already exists, do you wish to replace it?"),
                            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    {
      return false;
    }
  }

  // QFile::copy refuses to overwrite, so a file at the target has to go first.
  if (QFile::exists(target) && !QFile::remove(target))
    return CopyError(parent, MainWindow::tr("Failed to remove existing cover '%1'").arg(target));
  if (!QFile::copy(chosen, target))
    return CopyError(parent, MainWindow::tr("Failed to copy '%1' to '%2'").arg(chosen).arg(target));

  // The old cover may have been found through a custom title, which is outside input: only a file
  // of the covers folder goes.
  if (!existing_cover.isEmpty() && QFileInfo(existing_cover) != QFileInfo(target) &&
      IsInsideFolder(existing_cover, covers_folder) && !QFile::remove(existing_cover))
  {
    return CopyError(parent, MainWindow::tr("Failed to remove '%1'").arg(existing_cover));
  }
  return true;
}

} // namespace GameListArtwork
