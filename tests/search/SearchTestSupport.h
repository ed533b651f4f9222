#pragma once
// The search's test surroundings: a data-file component over a city file
// (the demo city, with its dictionary beside it, inside it or absent), an
// in-memory settings component, the directory's object factory, and the
// search components themselves.
#include "System/ActiveObjectFactory.h"
#include "System/ComponentBase.h"
#include "core/ISettings.h"
#include "core/SettingEntry.h"
#include "fixtures/city_generator.h"
#include "search/SearchEngine.h"
#include "search/SearchManager.h"
#include "search/SearchResult.h"
#include "searchindex/dictionary.h"
#include "testkit/fake_data_file.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace SearchTest {

using testkit::FakeDataFile;

// A dictionary table known only by its name, for hits made by hand.
class NamedTable : public UniSearch::Dictionary::Table {
public:
    explicit NamedTable(std::string name) : name_(std::move(name)) {}
    std::string GetName() const override { return name_; }
    const Table* GetFirstLinkedTable() const override { return nullptr; }
    const Table* GetSecondLinkedTable() const override { return nullptr; }

private:
    std::string name_;
};

// A raw hit of a dictionary table's row.
inline UniSearch::Structural::SearchResult Hit(const UniSearch::Dictionary::Table* table, uint32_t row,
                                               uint32_t relevance)
{
    UniSearch::Structural::SearchResult r = Search::MakeRawRecord(relevance);
    r.table = table;
    r.row = row;
    return r;
}

// Settings kept in an ini file of a temporary folder.
class FakeSettings : public System::NVComponentBase, public Core::ISettings {
    Q_OBJECT
public:
    FakeSettings() : System::NVComponentBase("settings") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Core::ISettings>(this);
    }
    void Activate() override {}
    QString GetHomeDir() override { return dir_.path(); }
    QString GetTempDir() override { return dir_.path(); }
    QString GetCityDir() override { return dir_.path(); }
    QString GetUser() override { return QStringLiteral("user"); }
    void SetHomeDir(QString) override {}
    void SetTempDir(QString) override {}
    void SetCityDir(QString) override {}
    quint64 GetFreeSpace(QString) override { return 0; }
    Core::ISettingEntryPtr GetSettingEntry(QString group, int) override
    {
        return Core::ISettingEntryPtr(new Core::SettingEntry(
            std::unique_ptr<QSettings>(new QSettings(dir_.filePath("user.ini"), QSettings::IniFormat)), group));
    }

private:
    QTemporaryDir dir_;
};

// The demo city, generated once per run, with its dictionary image.
struct DemoCity {
    fixtures::city::description description;
    fixtures::city::city_data data;
    std::string file;          // without dictionary
    std::string embedded;      // with the dictionary as its aligned block
    std::string dictionary;    // the dictionary image
};
const DemoCity& Demo();

class SearchFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    template <class T>
    T* Add(T* component)
    {
        holders_.push_back(System::NVComponentBase::Register(component));
        return component;
    }
    // The demo city with its dictionary file beside it.
    void OpenDemo() { dataFile_->Open(Demo().file, Demo().dictionary); }

    FakeDataFile* dataFile_ = nullptr;
    Search::SearchEngine* engine_ = nullptr;
    Search::SearchManager* manager_ = nullptr;

private:
    std::vector<System::ComponentHolderPtr> holders_;
};

std::string Utf8(const QString& s);

} // namespace SearchTest
