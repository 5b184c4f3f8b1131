// String operations on POSIX paths: '/' is the only separator and a path is
// absolute when it starts with '/'. Nothing here touches the file system except
// RealPath.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Path {

// Replaces the characters that are unsafe in file names on any system (control
// characters and " * : < > ? |, and with strip_slashes also / and \) by '_'.
std::string SanitizeFileName(std::string_view text, bool strip_slashes = true);

bool IsAbsolute(std::string_view path);

// Absolute, with links resolved as far as the path exists, and canonical.
std::string RealPath(std::string_view path);

std::string Combine(std::string_view base, std::string_view sub_path);
void AppendNormalized(std::string& dest, std::string_view path);
void ToNativePath(std::string* path);

// Resolves "." and ".." by text; an absolute path stays absolute.
std::string Canonicalize(std::string_view path);
void CanonicalizeInPlace(std::string* path);

// The non-empty components; the root of an absolute path is not one of them. The
// views point into `path`.
std::vector<std::string_view> SplitNativePath(std::string_view path);
std::string JoinComponents(const std::vector<std::string_view>& components);

std::string MakeRelative(std::string_view path, std::string_view relative_to);

std::string_view GetExtension(std::string_view path);
std::string_view StripExtension(std::string_view path);
std::string ReplaceExtension(std::string_view path, std::string_view new_extension);
std::string_view GetFileName(std::string_view path);
std::string CopyFileName(std::string_view path);
std::string_view GetDirectory(std::string_view path);
std::string_view GetFileTitle(std::string_view path);
std::string ReplaceFilename(std::string_view path, std::string_view new_filename);

std::string URLEncode(std::string_view text);
std::string CreateFileURL(std::string_view path);

} // namespace Path
