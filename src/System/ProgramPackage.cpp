/*
 * Checks a signed package and installs it by building a complete folder beside the program folder
 * and then exchanging the two names. Verify hashes everything before the 72-byte trailer and
 * checks the signature over that digest; Unpack reads the same open file again, writes the entries
 * and compares its own digest with the first. The live folder is not touched until Exchange, so a
 * failure before it leaves only the staged folder to remove. The replaceable key is shared under a
 * mutex, the step hook through an atomic pointer.
 */
#include "System/ProgramPackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <sodium.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace System {

namespace program_package_detail {

// The release signing key's public half, put in by the build; a build
// without one carries no key, and every program package is refused.
QByteArray BuiltInKey()
{
#ifdef KELO_RELEASE_PUBLIC_KEY
    static const QByteArray key = QByteArray::fromHex(KELO_RELEASE_PUBLIC_KEY);
    return key;
#else
    return QByteArray();
#endif
}

const char kMagic[] = "KELOPKG1";
const char kTrailer[] = "KELOSIG1";
const qint64 kMagicSize = 8;
// The 64-byte signature and the 8-byte end mark make 72 bytes, read as one block from the end of
// the file.
const qint64 kTrailerSize = crypto_sign_BYTES + 8;
const int kMaxNameLength = 1024;
const int kMaxEntries = 100000;
const qint64 kPiece = 1 << 16;

QMutex g_keyMutex;
QByteArray g_testKey;
std::atomic<ProgramPackageTesting::StepHook> g_hook{nullptr};

void Step(const char* step)
{
    // The pointer is loaded once, so the null test and the call use the same hook.
    if (ProgramPackageTesting::StepHook hook = g_hook.load())
        hook(step);
}

QByteArray PublicKey()
{
    QMutexLocker lock(&g_keyMutex);
    // A key that was set counts only at exactly 32 bytes; at another length, zero included, the
    // built-in key applies.
    if (g_testKey.size() == crypto_sign_PUBLICKEYBYTES)
        return g_testKey;
    return BuiltInKey();
}

// The texts go to the log only.
QString Tr(const char* text)
{
    return QString::fromLatin1(text);
}

// The SHA-256 digest of the first `length` bytes of file.
bool Digest(QFile& file, qint64 length, unsigned char* digest)
{
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    if (!file.seek(0))
        return false;
    QByteArray buffer(static_cast<int>(kPiece), Qt::Uninitialized);
    qint64 left = length;
    while (left > 0) {
        const qint64 got = file.read(buffer.data(), qMin(left, kPiece));
        // The file ending before `length` bytes is a failure, so a shortened file yields no
        // digest.
        if (got <= 0)
            return false;
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buffer.constData()),
                                  static_cast<unsigned long long>(got));
        left -= got;
    }
    crypto_hash_sha256_final(&state, digest);
    return true;
}

// Checks the signature; *signedLength gets the length of the archive part
// and digest its SHA-256.
bool Verify(QFile& file, qint64* signedLength, unsigned char* digest, QString* error)
{
    if (sodium_init() < 0) {
        *error = Tr("The signature check is not available.");
        return false;
    }
    const QByteArray key = PublicKey();
    if (key.size() != crypto_sign_PUBLICKEYBYTES) {
        *error = Tr("This build carries no release key: program packages are refused.");
        return false;
    }
    const qint64 size = file.size();
    // The smallest package is 8 bytes of magic, 2 of end marker and 72 of trailer, 82 in all. The
    // check also keeps the seek below from going negative.
    if (size < kMagicSize + 2 + kTrailerSize) {
        *error = Tr("The program package is not signed.");
        return false;
    }
    if (!file.seek(size - kTrailerSize)) {
        *error = Tr("The program package cannot be read.");
        return false;
    }
    const QByteArray trailer = file.read(kTrailerSize);
    if (trailer.size() != kTrailerSize || trailer.mid(crypto_sign_BYTES) != QByteArray(kTrailer)) {
        *error = Tr("The program package is not signed.");
        return false;
    }
    *signedLength = size - kTrailerSize;
    if (!Digest(file, *signedLength, digest)) {
        *error = Tr("The program package cannot be read.");
        return false;
    }
    // The signature covers the 32-byte digest, not the archive itself, so the file need not be
    // held in memory whole.
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(trailer.constData()), digest,
                                    crypto_hash_sha256_BYTES,
                                    reinterpret_cast<const unsigned char*>(key.constData()))
        != 0) {
        *error = Tr("The signature of the program package does not match.");
        return false;
    }
    return true;
}

// Accepts only names that stay below the folder they are joined to. Splitting at "/" exposes the
// empty part in "a//b" or "a/", and "lib/../../x" fails on its "..", so nothing depends on
// cleaning the path later.
bool SafeRelativeName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString& part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

// Reads exactly count bytes into out, adding them to the digest.
bool ReadHashed(QFile& file, char* out, qint64 count, crypto_hash_sha256_state* state)
{
    if (count == 0)
        return true;
    if (file.read(out, count) != count)
        return false;
    crypto_hash_sha256_update(state, reinterpret_cast<const unsigned char*>(out),
                              static_cast<unsigned long long>(count));
    return true;
}

// Pushes a written file to the disk. fsync works on the file rather than on the descriptor that
// wrote it, so a fresh read-only one serves. Unpack calls this for each file, so the contents are
// stored before the names are exchanged.
bool SyncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Writes the archive's files into folder, hashing the archive part again as
// it goes: the bytes written must be the bytes whose signature was checked.
bool Unpack(QFile& file, qint64 signedLength, const unsigned char* digest, const QString& folder,
            QSet<QString>* topLevel, QString* error)
{
    const QString damaged = Tr("The program package is damaged.");
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    if (!file.seek(0)) {
        *error = damaged;
        return false;
    }
    char magic[kMagicSize];
    if (!ReadHashed(file, magic, kMagicSize, &state) || std::memcmp(magic, kMagic, kMagicSize) != 0) {
        *error = damaged;
        return false;
    }
    QSet<QString> seen;
    QByteArray buffer(static_cast<int>(kPiece), Qt::Uninitialized);
    for (int entries = 0;; ++entries) {
        unsigned char lengthBytes[2];
        // Positions are checked against signedLength before reading, so an entry cannot run into
        // the trailer.
        if (file.pos() + 2 > signedLength
            || !ReadHashed(file, reinterpret_cast<char*>(lengthBytes), 2, &state)) {
            *error = damaged;
            return false;
        }
        // Little-endian: the bytes 05 01 give 5 + 256 = 261.
        const int nameLength = lengthBytes[0] | (lengthBytes[1] << 8);
        if (nameLength == 0)
            break;
        // The end marker was handled above, so exactly 100000 entries still pass. The 9 counts the
        // flag byte and the 8 size bytes after the name.
        if (entries >= kMaxEntries || nameLength > kMaxNameLength || file.pos() + nameLength + 9 > signedLength) {
            *error = damaged;
            return false;
        }
        QByteArray nameBytes(nameLength, Qt::Uninitialized);
        unsigned char head[9];
        if (!ReadHashed(file, nameBytes.data(), nameLength, &state)
            || !ReadHashed(file, reinterpret_cast<char*>(head), 9, &state)) {
            *error = damaged;
            return false;
        }
        const QString name = QString::fromUtf8(nameBytes);
        quint64 size = 0;
        // head[1] is the lowest size byte, so the loop starts at the highest. For a size of 300,
        // head[2] = 1 and head[1] = 44 give 1 * 256 + 44.
        for (int i = 8; i >= 1; --i)
            size = (size << 8) | head[i];
        // Decoding replaces malformed UTF-8, so comparing the re-encoded name with the raw bytes
        // refuses a name that decoding altered. A repeated name would overwrite an earlier entry.
        // The size limit also keeps the signed cast below in range.
        if (!SafeRelativeName(name) || name.toUtf8() != nameBytes || seen.contains(name)
            || size > static_cast<quint64>(signedLength - file.pos())) {
            *error = damaged;
            return false;
        }
        seen.insert(name);
        // For "lib/a.so" this records "lib"; the install compares these names with what the live
        // folder holds.
        topLevel->insert(name.section(QLatin1Char('/'), 0, 0));
        const QString path = folder + QLatin1Char('/') + name;
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
            *error = Tr("The program folder cannot be written.");
            return false;
        }
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            *error = Tr("The program folder cannot be written.");
            return false;
        }
        qint64 left = static_cast<qint64>(size);
        while (left > 0) {
            const qint64 n = qMin(left, kPiece);
            if (!ReadHashed(file, buffer.data(), n, &state)) {
                *error = damaged;
                return false;
            }
            if (out.write(buffer.constData(), n) != n) {
                *error = Tr("The program folder cannot be written.");
                return false;
            }
            left -= n;
        }
        QFileDevice::Permissions permissions =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        if (head[0] & 1)
            permissions |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        // Flushing here brings out write errors that buffering had hidden, while they can still
        // stop the install.
        if (!out.flush() || !out.setPermissions(permissions)) {
            *error = Tr("The program folder cannot be written.");
            return false;
        }
        out.close();
        if (!SyncFile(path)) {
            *error = Tr("The program folder cannot be written.");
            return false;
        }
    }
    unsigned char again[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, again);
    // The end marker must sit right before the trailer, and the second hash must equal the
    // verified one. A file whose archive part changed between the two readings is refused here,
    // before the caller exchanges the folders.
    if (file.pos() != signedLength || std::memcmp(again, digest, crypto_hash_sha256_BYTES) != 0) {
        *error = damaged;
        return false;
    }
    return true;
}

// Answers true when nothing is there. A link is removed itself, not its target; it needs its own
// test because exists() follows links and answers false for a dangling one.
bool RemoveFolder(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.isSymLink() || !info.isDir())
        return QFile::remove(path);
    return QDir(path).removeRecursively();
}

// Swaps the names of two folders in one step.
bool Exchange(const QString& a, const QString& b)
{
#ifdef RENAME_EXCHANGE
    // Both names exist at every moment, which a series of plain renames could not give. It works
    // only within one file system, which is why the staged folder is a sibling.
    return ::renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD, QFile::encodeName(b).constData(),
                       RENAME_EXCHANGE)
        == 0;
#else
    Q_UNUSED(a);
    Q_UNUSED(b);
    // Without the flag the install fails with the old folder in place; there is no fallback to
    // separate renames.
    errno = ENOSYS;
    return false;
#endif
}

} // namespace program_package_detail

bool VerifyProgramPackage(const QString& path, QString* error)
{
    using namespace program_package_detail;
    QString localError;
    // Verify writes through its error pointer unchecked, so a null from the caller is replaced by
    // a local string.
    QString& text = error ? *error : localError;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        text = Tr("The program package cannot be read.");
        return false;
    }
    qint64 signedLength = 0;
    unsigned char digest[crypto_hash_sha256_BYTES];
    return Verify(file, &signedLength, digest, &text);
}

bool InstallProgramPackage(const QString& path, const QString& programDir, QString* error)
{
    using namespace program_package_detail;
    QString localError;
    QString& text = error ? *error : localError;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        text = Tr("The program package cannot be read.");
        return false;
    }
    qint64 signedLength = 0;
    unsigned char digest[crypto_hash_sha256_BYTES];
    if (!Verify(file, &signedLength, digest, &text))
        return false;

    // cleanPath drops a trailing slash: "/opt/app/" must give the sibling "/opt/app.~new", not
    // "/opt/app/.~new" inside the folder.
    const QString folder = QDir::cleanPath(QFileInfo(programDir).absoluteFilePath());
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        text = Tr("The program folder cannot be written.");
        return false;
    }
    const QString staged = folder + QStringLiteral(".~new");
    const QString backup = folder + QStringLiteral(".~old");
    // What an interrupted install left beside the program goes first.
    RemoveFolder(staged);
    if (!QDir().mkpath(staged)) {
        text = Tr("The program folder cannot be written.");
        return false;
    }
    QSet<QString> topLevel;
    if (!Unpack(file, signedLength, digest, staged, &topLevel, &text)) {
        RemoveFolder(staged);
        return false;
    }
    // The folder is replaced as a whole: it must be the program's own, holding
    // nothing the package does not bring again (never a shared folder such
    // as the system's program folder).
    const QStringList present =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Hidden and system entries count too. Only the top level is compared: an extra file inside a
    // folder that the package also brings does not stop the install and leaves with the old
    // folder.
    for (const QString& name : present) {
        if (!topLevel.contains(name)) {
            RemoveFolder(staged);
            text = Tr("The program folder holds files of other programs.");
            return false;
        }
    }
    Step("unpacked");
    if (!Exchange(folder, staged)) {
        RemoveFolder(staged);
        text = Tr("The program folder cannot be replaced.");
        return false;
    }
    Step("swapped");
    // The old program, now under the staged name, becomes the backup.
    RemoveFolder(backup);
    // The earlier backup had to go first, since a rename does not replace a filled folder. The new
    // program is in place by now, so the result of this rename does not change the answer.
    QDir().rename(staged, backup);
    Step("kept-old");
    return true;
}

void RemoveProgramInstallLeftovers(const QString& programDir)
{
    const QString folder = QDir::cleanPath(QFileInfo(programDir).absoluteFilePath());
    if (programDir.isEmpty() || !QFileInfo(folder).isDir())
        return;
    // After a stop before the exchange this name holds the unfinished new program; after a stop
    // between the exchange and the rename it holds the old one. The live folder is complete in
    // both cases.
    program_package_detail::RemoveFolder(folder + QStringLiteral(".~new"));
}

namespace ProgramPackageTesting {

void SetPublicKey(const QByteArray& key)
{
    QMutexLocker lock(&program_package_detail::g_keyMutex);
    program_package_detail::g_testKey = key;
}

void SetStepHook(StepHook hook)
{
    program_package_detail::g_hook.store(hook);
}

QByteArray BuiltInPublicKey()
{
    return program_package_detail::BuiltInKey();
}

} // namespace ProgramPackageTesting

} // namespace System
