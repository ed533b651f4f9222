// The program's Russian translation. Every text the code marks for
// translation (found the way scripts/update-translation.sh finds it, by
// lupdate over src/) has its finished Russian text in
// resources/translations/Localization_ru.ts, with the same place markers and,
// for counted texts, all three plural forms. The pack the build makes serves
// the compiled translation to the Russian locale only, and the start-up
// lookup of ":/TarnMobile/Localization.qm" loads it there.
#include "System/ResourcePath.h"
#include "testkit/skin_pack.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>

#include <gmock/gmock.h>

namespace {

// Appended to the failures that a fresh extraction and translation cure, a missing entry and an
// unfinished one.
const char* const kRefresh = "run scripts/update-translation.sh and translate the new entries of "
                             "resources/translations/Localization_ru.ts";

// What ReadTs keeps of one message element. A message without a translation element stays finished
// with an empty list, so it is the count of translations that shows the lack.
struct TsMessage {
    bool numerus = false;
    bool finished = true;
    QStringList translations; // one text, or the plural forms
};

// (context, source, comment) of a message, as one key.
QString Key(const QString& context, const QString& source, const QString& comment)
{
    // The comment belongs to the key because one source may have several meanings: "Locale | May |
    // Nominative" must stay apart from another "May" of that context. Without a comment the key
    // has two parts, "CityChoiceWidget | The file damaged".
    return context + QStringLiteral(" | ") + source + (comment.isEmpty() ? QString() : QStringLiteral(" | ") + comment);
}

// Reads a translation source: its messages by key.
QMap<QString, TsMessage> ReadTs(const QString& path, QString* error)
{
    // The messages are gathered in one pass over the file. The error text is written only on
    // failure, so the caller passes an empty string and tests it afterwards. An unreadable file
    // gives an empty map; a file that breaks off gives the messages read up to there. Of two
    // messages with equal keys the later one stays.
    QMap<QString, TsMessage> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + path;
        return messages;
    }
    QXmlStreamReader xml(&file);
    QString context, source, comment;
    TsMessage message;
    // The context's name comes once, ahead of its messages, so it is carried from one message to
    // the next until another name element replaces it. A malformed file also ends this loop, since
    // the reader counts as at its end after an error.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringRef name = xml.name();
            if (name == QLatin1String("name")) {
                context = xml.readElementText();
            } else if (name == QLatin1String("message")) {
                // The comment element is optional. Without this reset a message that has none
                // would be filed under the comment of the message before it.
                source.clear();
                comment.clear();
                message = TsMessage();
                message.numerus = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
            } else if (name == QLatin1String("source")) {
                source = xml.readElementText();
            } else if (name == QLatin1String("comment")) {
                comment = xml.readElementText();
            } else if (name == QLatin1String("translation")) {
                // A finished translation carries no type attribute; a value such as "unfinished"
                // or "vanished" marks the others.
                message.finished = xml.attributes().value(QLatin1String("type")).isEmpty();
                // In a counted message the translation element holds numerusform children, and
                // readElementText raises an error on child elements. Its text is therefore left
                // alone here, and the loop goes on to meet each numerusform by itself.
                if (!message.numerus)
                    message.translations.append(xml.readElementText());
            } else if (name == QLatin1String("numerusform")) {
                message.translations.append(xml.readElementText());
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            // Stored at the closing tag, when source, comment and translations have been read; at
            // the opening tag the key would still be incomplete.
            messages.insert(Key(context, source, comment), message);
        }
    }
    if (xml.hasError())
        *error = path + QStringLiteral(": ") + xml.errorString();
    return messages;
}

// The place markers of a text (%1, %2, %n), sorted.
QStringList Markers(const QString& text)
{
    // Takes "%1", "%L1" and "%n", each with its full number, so "%12" is one marker and not "%1"
    // followed by a 2.
    static const QRegularExpression marker(QStringLiteral("%(?:L?[0-9]+|n)"));
    QStringList found;
    auto it = marker.globalMatch(text);
    while (it.hasNext())
        found.append(it.next().captured());
    // Word order differs between languages, so "%2 of %1" has to equal "%1 of %2". Repeated
    // markers stay in the list, and a text that drops one of two "%1" still differs.
    found.sort();
    return found;
}

QString SourcePath(const QString& relative)
{
    // The macro has to be a string literal: it is joined with the "/" at compile time.
    return QStringLiteral(KELO_SOURCE_DIR "/") + relative;
}

TEST(Translation, EveryMarkedTextOfTheCodeHasItsRussianText)
{
    // The extraction goes to a new file in a temporary folder. lupdate merges into a file that
    // exists, so writing over the shipped one would change the source tree and mix old entries
    // with the code's present ones.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString extracted = dir.filePath(QStringLiteral("extracted.ts"));
    QProcess lupdate;
    // With both channels merged, the failure message below also shows what lupdate wrote to its
    // error output.
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    lupdate.start(QStringLiteral(KELO_LUPDATE), {QStringLiteral("-silent"), QStringLiteral("-recursive"),
                                                 SourcePath(QStringLiteral("src")), QStringLiteral("-ts"), extracted,
                                                 QStringLiteral("-locations"), QStringLiteral("none")});
    // Two minutes at most. The answer is also false when the program could not be started, so the
    // exit code below is read only from a run that ended.
    ASSERT_TRUE(lupdate.waitForFinished(120000));
    ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAll().constData();

    QString error;
    const QMap<QString, TsMessage> code = ReadTs(extracted, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QMap<QString, TsMessage> shipped =
        ReadTs(SourcePath(QStringLiteral("resources/translations/Localization_ru.ts")), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // The screens' own texts are all there: a broken extraction finds few.
    EXPECT_GT(code.size(), 200);
    // One context with a namespace and one without, so both forms of key are known to come out of
    // the extraction as the code writes them.
    EXPECT_TRUE(code.contains(Key("Directory::WorkTimeLongPanelTime", "all day round", QString())));
    EXPECT_TRUE(code.contains(Key("CityChoiceWidget", "The file damaged", QString())));

    // The walk goes from the code to the shipped file. An entry of the shipped file that the code
    // no longer uses is not reported.
    for (auto it = code.cbegin(); it != code.cend(); ++it) {
        const std::string key = it.key().toStdString();
        const auto found = shipped.constFind(it.key());
        // A missing entry is noted and skipped, so one run lists every gap; going on with it would
        // dereference the end iterator.
        if (found == shipped.cend()) {
            ADD_FAILURE() << "no Russian text for \"" << key << "\": " << kRefresh;
            continue;
        }
        EXPECT_TRUE(found->finished) << "unfinished: \"" << key << "\": " << kRefresh;
        EXPECT_EQ(found->numerus, it->numerus) << key;
        // Russian counts have three forms: 1, 2-4, 5-20.
        EXPECT_EQ(found->translations.size(), found->numerus ? 3 : 1) << key;
        // Part 1 of the key is the source: "Locale | May | Nominative" gives "May", with the
        // context as part 0 and the comment as part 2.
        const QString source = it.key().section(QStringLiteral(" | "), 1, 1);
        // Each plural form is compared with the source separately, so a "%n" lost from just one of
        // the three is found.
        for (const QString& text : found->translations) {
            EXPECT_FALSE(text.trimmed().isEmpty()) << "empty Russian text for \"" << key << "\"";
            EXPECT_EQ(Markers(text), Markers(source)) << key << " -> " << text.toStdString();
        }
    }
}

// A text looked up in a context held in a variable is invisible to the
// extraction (and so never translated): contexts are written where the text is.
TEST(Translation, EveryLookupNamesItsContextLiterally)
{
    // Captures the first character after the bracket, past spaces and line breaks. A quote means a
    // literal context; for translate(context, ...) the capture is "c", and the call is reported.
    static const QRegularExpression call(QStringLiteral("Q(?:Core)?Application::translate\\(\\s*([^\\s])"));
    QStringList offenders;
    QDirIterator it(SourcePath(QStringLiteral("src")), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        auto match = call.globalMatch(text);
        while (match.hasNext()) {
            const QRegularExpressionMatch m = match.next();
            if (m.captured(1) != QLatin1String("\""))
                offenders.append(QStringLiteral("%1:%2").arg(file.fileName()).arg(text.left(m.capturedStart()).count('\n') + 1));
        }
    }
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join('\n').toStdString();
}

// The pack is registered once for the whole suite, while the default locale, which decides what
// the pack serves, is set by each test for itself. That locale is process-wide, so TearDown puts
// the system's one back for the tests that follow.
class PackedTranslation : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(testkit::HasSkinPack()) << "the build makes KeloMobile.nvres";
        ASSERT_TRUE(testkit::RegisterSkinPack());
    }
    static void TearDownTestSuite() { testkit::UnregisterSkinPack(); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    // Reads the compiled translation as the present default locale sees it, so the locale must be
    // set first. Where nothing is served the array is empty, and loading a translator from it
    // fails.
    static QByteArray PackedQm()
    {
        QFile file(QStringLiteral("tarnmobile:/TarnMobile/Localization.qm"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(PackedTranslation, ServedToTheRussianLocaleOnly)
{
    for (const QLocale& other : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German),
                                 QLocale(QLocale::C)}) {
        QLocale::setDefault(other);
        EXPECT_FALSE(QFile::exists(QStringLiteral("tarnmobile:/TarnMobile/Localization.qm"))) << other.name().toStdString();
    }
    // Russian in two countries: the language decides, not the country. The last locale set here
    // stays in force for the reading below.
    for (const QLocale& russian : {QLocale(QLocale::Russian, QLocale::Russia), QLocale(QLocale::Russian, QLocale::Ukraine)}) {
        QLocale::setDefault(russian);
        EXPECT_TRUE(QFile::exists(QStringLiteral("tarnmobile:/TarnMobile/Localization.qm"))) << russian.name().toStdString();
    }

    // The translator uses these bytes without copying them. They are declared before it so that
    // they are destroyed after it.
    const QByteArray qm = PackedQm();
    QTranslator translator;
    ASSERT_TRUE(translator.load(reinterpret_cast<const uchar*>(qm.constData()), qm.size()));
    EXPECT_EQ(translator.translate("FrameContextPanel", "BACK"), QString::fromUtf8("НАЗАД"));
    EXPECT_EQ(translator.translate("Directory::WorkTimeLongPanelTime", "all day round"),
              QString::fromUtf8("круглосуточно"));
    // The disambiguating comment picks the text.
    EXPECT_EQ(translator.translate("Locale", "MO", "2-letter week day name"), QString::fromUtf8("ПН"));
    EXPECT_EQ(translator.translate("Locale", "May", "Nominative"), QString::fromUtf8("Май"));
}

TEST_F(PackedTranslation, CountedTextsTakeTheRussianPluralForms)
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const QByteArray qm = PackedQm();
    QTranslator translator;
    ASSERT_TRUE(translator.load(reinterpret_cast<const uchar*>(qm.constData()), qm.size()));
    // The last digits choose the form: 1 and 21 take the first, 2, 4 and 22 the second, 0 and 5
    // the third. 11 and 12 also take the third, although they end in 1 and 2.
    const struct {
        int n;
        const char* filials;
        const char* routes;
    } cases[] = {
        {1, "1 филиал", "1 маршрут"},       {2, "2 филиала", "2 маршрута"},     {4, "4 филиала", "4 маршрута"},
        {5, "5 филиалов", "5 маршрутов"},   {11, "11 филиалов", "11 маршрутов"}, {12, "12 филиалов", "12 маршрутов"},
        {21, "21 филиал", "21 маршрут"},     {22, "22 филиала", "22 маршрута"},   {0, "0 филиалов", "0 маршрутов"},
    };
    // QCoreApplication::translate asks the installed translators and puts the count in place of
    // %n. The checks in the loop do not stop the test on failure, so the removal after it is
    // reached and later tests find no Russian texts left over.
    QCoreApplication::installTranslator(&translator);
    for (const auto& c : cases) {
        EXPECT_EQ(QCoreApplication::translate("Directory::OrganizationPanel", "Filials count: %n", nullptr, c.n),
                  QString::fromUtf8(c.filials));
        EXPECT_EQ(QCoreApplication::translate("Directory::PublicTransportStationWidget", "%n public transports", nullptr,
                                              c.n),
                  QString::fromUtf8(c.routes));
    }
    QCoreApplication::removeTranslator(&translator);
}

// The start function loads ":/TarnMobile/Localization.qm" through the
// resource path lookup; in a Russian locale that finds the packed copy.
TEST_F(PackedTranslation, StartUpLookupLoadsItInARussianLocale)
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    bool found = false;
    // The flag starts as false, so the check below passes only if the lookup itself reports a
    // find.
    const QString path = System::GetResourcePath(QStringLiteral(":/TarnMobile/Localization.qm"), &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(path, QStringLiteral("tarnmobile:/TarnMobile/Localization.qm"));
    QTranslator translator;
    // Loaded by path, not from memory: the path that the lookup answers must be one Qt can open by
    // itself.
    ASSERT_TRUE(translator.load(path));
    QCoreApplication::installTranslator(&translator);
    EXPECT_EQ(QCoreApplication::translate("CityChoiceWidget", "The file damaged"), QString::fromUtf8("Файл повреждён"));
    EXPECT_EQ(QCoreApplication::translate("Search::SearchWidgetList", "Not match any documents to the phrase \"%1\""),
              QString::fromUtf8("По запросу «%1» ничего не найдено"));
    QCoreApplication::removeTranslator(&translator);
}

} // namespace
