#pragma once
// Shared by the bookmark tests: the real settings store in a temporary
// folder, a city known by its name, a factory of plain places that a test
// can let vanish, and a screen manager that records the switches.
#include "bookmarks/Bookmark.h"
#include "bookmarks/BookmarkManager.h"
#include "core/Settings.h"
#include "gui/Basic/ScreenFrame.h"
#include "testkit/core_environment.h"
#include "testkit/fake_data_file.h"
#include "testkit/screen_manager_stub.h"

#include "System/ActiveObjectFactory.h"
#include "System/ComponentBase.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <set>
#include <vector>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace BookmarksTest {

// A place of the test city: "bm_place|<id>", its name and its address.
class Place : public System::ActiveObject<System::IActiveObject> {
public:
    static System::ActiveObjectType ClassId()
    {
        static const System::ActiveObjectType id = System::ClassRegistry::GetClassId("bm_place");
        return id;
    }
    Place(int id, const QString& name, const QString& address) : id_(id), name_(name), address_(address) {}
    System::ActiveObjectType Type() const override { return ClassId(); }
    System::ActiveObjectId Id() const override { return id_; }
    QString Kind() const override { return QStringLiteral("place"); }
    QString Caption() const override { return name_; }
    QString Description() const override { return address_; }
    void Activate() override { ++activations; }
    QString Key() const override { return key.isEmpty() ? ActiveObject::Key() : key; }

    int activations = 0;
    QString key; // replaces the stable string when set

private:
    int id_;
    QString name_, address_;
};

// Makes places by id from their stable strings, unless the id is gone.
class PlaceFactory : public System::ActiveObjectFactory<System::IActiveObjectFactory> {
public:
    PlaceFactory() : System::ActiveObjectFactory<System::IActiveObjectFactory>("PlaceFactory"), types_{Place::ClassId()} {}
    void Activate() override {}
    const std::set<System::ActiveObjectType>& Types() const override { return types_; }
    QList<System::IActiveObjectPtr> Query(intptr_t, intptr_t, const System::ActiveObjectType&) override { return {}; }
    QList<System::IActiveObjectPtr> AllObjects(const System::ActiveObjectType&) override { return {}; }
    System::IActiveObjectPtr Restore(const QString& key) override
    {
        ++restores;
        const QStringList parts = key.split(QLatin1Char('|'));
        if (parts.size() != 2)
            return System::IActiveObjectPtr();
        return GetObject(Place::ClassId(), parts[1].toInt());
    }
    System::IActiveObjectPtr GetObject(const System::ActiveObjectType&, const System::ActiveObjectId& id) override
    {
        if (gone.count(id))
            return System::IActiveObjectPtr();
        return System::IActiveObjectPtr(new Place(id, QStringLiteral("Place %1").arg(id),
                                                  QStringLiteral("Street %1").arg(id)));
    }

    std::set<int> gone;
    int restores = 0;

private:
    std::set<System::ActiveObjectType> types_;
};

// Records the switches it is asked for and the back requests.
class RecordingScreenManager : public testkit::ScreenManagerStub {
public:
    struct Switch {
        System::IScreenFramePtr frame;
        System::PropertyList parameters;
    };
    void SwitchToFrame(System::IScreenFramePtr frame, const System::PropertyList& parameters, int,
                       const QVariant&) override
    {
        switches.push_back({frame, parameters});
    }
    void ShowPreviousFrame() override { ++backs; }
    std::vector<Switch> switches;
    int backs = 0;
};

class BookmarksFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(env_.IsValid());
        settings_ = Add(new Core::Settings);
        dataFile_ = Add(new testkit::FakeDataFile);
        dataFile_->cityName = QStringLiteral("Town");
        places_ = Add(new PlaceFactory);
        screens_ = Add(new RecordingScreenManager);
    }
    void TearDown() override
    {
        holders_.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    template <class C>
    C* Add(C* component)
    {
        holders_.push_back(System::NVComponentBase::Register(component));
        return component;
    }
    void Release(System::NVComponentBase* component)
    {
        for (auto it = holders_.begin(); it != holders_.end(); ++it)
            if ((*it)->GetId() == component->GetId()) {
                holders_.erase(it);
                return;
            }
    }
    // The manager, registered and initialised.
    Mine::BookmarkManager* AddManager()
    {
        Mine::BookmarkManager* manager = Add(new Mine::BookmarkManager);
        System::NVComponentBase::Resolve<Mine::IBookmarkManager>();
        return manager;
    }
    // Switches the city and announces it.
    void SwitchCity(const QString& name)
    {
        dataFile_->cityName = name;
        emit dataFile_->SignalDataFileChanged();
    }
    static Core::ISettingEntryPtr Group()
    {
        return Core::Settings::GetSettingEntry(QStringLiteral("Bookmarks"), Core::ISettings::EntryCity);
    }
    System::IActiveObjectPtr MakePlace(int id) { return places_->GetObject(Place::ClassId(), id); }

    testkit::CoreEnvironment env_;
    std::vector<System::ComponentHolderPtr> holders_;
    Core::Settings* settings_ = nullptr;
    testkit::FakeDataFile* dataFile_ = nullptr;
    PlaceFactory* places_ = nullptr;
    RecordingScreenManager* screens_ = nullptr;
};

// The bookmark behind a list entry.
inline Mine::Bookmark* AsBookmark(const System::IActiveObjectPtr& object)
{
    return dynamic_cast<Mine::Bookmark*>(object.get());
}

// Stands in for the name-edit screen: found by its marker interface.
class EditFrameStub : public System::ScreenFrame, public System::IActiveObjectEditFrame {
public:
    EditFrameStub() : System::ScreenFrame("EditFrameStub") {}
    void Initialize() override
    {
        System::ScreenFrame::Initialize();
        RegisterInterface<System::IActiveObjectEditFrame>(this);
    }
};

// The manager's tests: the bookmark the edit screen is asked to show, and
// the captions of the list.
class ManagerFixture : public BookmarksFixture {
protected:
    // The bookmark that the last switch to the edit screen names.
    Mine::Bookmark* Edited()
    {
        if (screens_->switches.empty())
            return nullptr;
        const auto& p = screens_->switches.back().parameters;
        return AsBookmark(manager_->Restore(p.GetOr<QString>("editable_active_object_stable_string", QString())));
    }
    QStringList Names()
    {
        QStringList names;
        for (const auto& b : manager_->GetBookmarks())
            names << b->Caption();
        return names;
    }

    Mine::BookmarkManager* manager_ = nullptr;
};

} // namespace BookmarksTest
