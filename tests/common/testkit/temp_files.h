#pragma once
// Temporary files and folders for tests: a folder removed with its contents
// when the test ends, and whole-file writes and reads that create the
// folders on the way.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

// Writes the bytes as the whole file, creating its folder when missing;
// false when the file cannot be written completely.
bool WriteFile(const QString& path, const QByteArray& bytes);
bool WriteFile(const QString& path, const std::string& bytes);
bool WriteFile(const QString& path, const std::vector<std::uint8_t>& bytes);
// The whole file; empty when it cannot be read.
QByteArray ReadFile(const QString& path);

// A folder below the system's temporary folder, removed with its contents
// when the object goes.
class TempFolder {
public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // False when the folder could not be made.
    bool IsValid() const { return dir_.isValid(); }
    QString Path() const { return dir_.path(); }
    // The path of a file or folder inside (a relative path may name
    // subfolders).
    QString Path(const QString& relative) const { return dir_.filePath(relative); }
    std::string StdPath() const { return Path().toStdString(); }
    std::string StdPath(const QString& relative) const { return Path(relative).toStdString(); }

    // Writes a file inside, creating its subfolders; answers its path, or an
    // empty string when the file could not be written.
    QString Write(const QString& relative, const QByteArray& bytes) const;
    QString Write(const QString& relative, const std::string& bytes) const;
    QString Write(const QString& relative, const std::vector<std::uint8_t>& bytes) const;
    // Makes a subfolder (and those on the way); answers its path.
    QString MakeFolder(const QString& relative) const;

private:
    QTemporaryDir dir_;
};

} // namespace testkit
