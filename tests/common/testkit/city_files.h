#pragma once
// City data files for tests of what lists, checks and opens them: a file
// with a given header and nothing in its "data" part.
#include "fixtures/datafile_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

namespace testkit {

// Writes the file at `path` (making its folder when missing); with
// `breakDirectoryCrc` the part directory's checksum is wrong. False when the
// file could not be written.
inline bool WriteBareCity(const QString& path, const fixtures::datafile::header_values& header,
                          bool breakDirectoryCrc = false)
{
    namespace fd = fixtures::datafile;
    fd::part_dir top;
    top.add("data", fd::part_dir().build());
    fd::container box;
    box.header_payload = fd::header_payload(header);
    box.directory_payload = top.build();
    box.break_directory_crc = breakDirectoryCrc;
    QDir().mkpath(QFileInfo(path).absolutePath());
    return fd::write_file(path.toStdString(), fd::build_container(box));
}

} // namespace testkit
