// Program packages: the signature block of any file, and the archive reader
// behind a valid signature (the input is signed with the tests' key first, so
// that the reader is reached).
#include "System/ProgramPackage.h"
#include "fixtures/program_package_writer.h"
#include "testkit/test_signing_key.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    static const testkit::TestSigningKey key = [] {
        testkit::TestSigningKey k = testkit::MakeTestSigningKey();
        System::ProgramPackageTesting::SetPublicKey(k.publicKey);
        return k;
    }();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QString raw = dir.filePath("raw.pkg"), signedPath = dir.filePath("signed.pkg");
    const QString program = dir.filePath("program/KeloMobile");
    auto write = [](const QString& path, const QByteArray& content) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
    };
    if (!write(raw, bytes) || !write(signedPath, fixtures::SignProgramArchive(bytes, key.secretKey)))
        return 0;
    System::VerifyProgramPackage(raw, nullptr);
    QDir(dir.filePath("program")).removeRecursively();
    QDir().mkpath(program);
    System::InstallProgramPackage(signedPath, program, nullptr);
    // Nothing is ever written outside the program's own folders.
    const QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QString& name : left)
        if (name != QLatin1String("raw.pkg") && name != QLatin1String("signed.pkg") && name != QLatin1String("program"))
            __builtin_trap();
    const QStringList programs = QDir(dir.filePath("program")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QString& name : programs)
        if (name != QLatin1String("KeloMobile") && name != QLatin1String("KeloMobile.~old"))
            __builtin_trap();
    return 0;
}
