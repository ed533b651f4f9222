#pragma once
// Fakes of the services the directory's cards and group screens talk to:
// the reference point, the location service and its dialog, the geocoder, the
// web opener and a screen manager that records switches and steps back.
#include "DirectoryTestSupport.h"
#include "testkit/reference_point.h"
#include "gui/Basic/WebOpener.h"
#include "System/LocationInterfaces.h"
#include "System/NearbyInterfaces.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QStringList>
#include <QTest>

#include <array>
#include <vector>

namespace CardsTest {

// The reference point that records what it is told, and an object at a place.
using testkit::FakeReferencePoint;
using testkit::PointObject;

// Puts every position at one place of the map (at) and keeps what it was asked.
class FakeGeocoder : public System::NVComponentBase, public Cartography::IGeocoder {
public:
    FakeGeocoder() : System::NVComponentBase("Geocoder") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Cartography::IGeocoder>(this);
    }
    void Activate() override {}
    System::IActiveObjectPtr MakeGeocodedPoint(const Cartography::Position& position, int a, int b) override
    {
        asked.push_back({position.x, position.y, double(a), double(b)});
        return System::IActiveObjectPtr(new PointObject(at));
    }

    System::SpatialPoint at;
    std::vector<std::array<double, 4>> asked; // x, y and the two further arguments
};

class FakeLocationService : public System::NVComponentBase, public Location::ILocationService {
public:
    FakeLocationService() : System::NVComponentBase("LocationService") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Location::ILocationService>(this);
    }
    void Activate() override {}
    bool CanDetermineLocation() const override { return true; }
    nvLocation::Data::Location GetLocation() const override { return location; }
    void Start() override { ++starts; }
    // A fix of the accuracy (0: none).
    void SetAccuracy(double accuracy)
    {
        location = nvLocation::Data::Location();
        if (accuracy <= 0)
            return;
        location.latitude = 55.75;
        location.longitude = 37.61;
        location.accuracy = accuracy;
        location.hasLatitude = location.hasLongitude = location.hasAccuracy = true;
    }

    nvLocation::Data::Location location;
    int starts = 0;
};

class FakeDetermineLocDlg : public System::NVComponentBase, public Location::IDetermineLocDlg {
    Q_OBJECT
public:
    FakeDetermineLocDlg() : System::NVComponentBase("DetermineLocDlg") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Location::IDetermineLocDlg>(this);
    }
    void Activate() override {}
    bool IsOpen() const override { return open; }
    void Open(const CustomActionPtr&, int accuracy, int wait) override
    {
        open = true;
        ++opens;
        lastAccuracy = accuracy;
        lastWait = wait;
    }
    QObject* Object() override { return this; }
    void Close(bool success)
    {
        open = false;
        Q_EMIT SignalClosed(success, 0);
    }

    bool open = false;
    int opens = 0, lastAccuracy = 0, lastWait = 0;

Q_SIGNALS:
    void SignalClosed(bool success, int id);
};

class FakeWebOpener : public System::NVComponentBase, public System::IWebOpener {
public:
    FakeWebOpener() : System::NVComponentBase("WebOpener") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<System::IWebOpener>(this);
    }
    void Activate() override {}
    bool OpenUrl(QString address) override
    {
        opened.append(address);
        return true;
    }
    QStringList opened;
};

class RecordingScreenManager : public DirectoryTest::FakeScreenManager {
public:
    void ShowPreviousFrame() override { ++backs; }
    int backs = 0;
};

// An object of a made-up class.
class Member : public System::ActiveObject<System::IActiveObject> {
public:
    Member(const std::string& type, int id) : type_(System::ClassRegistry::GetClassId(type)), id_(id) {}
    System::ActiveObjectType Type() const override { return type_; }
    System::ActiveObjectId Id() const override { return id_; }
    QString Kind() const override { return QString(); }
    QString Caption() const override { return QStringLiteral("member %1").arg(id_); }

private:
    System::ActiveObjectType type_;
    int id_;
};

inline System::IActiveObjectPtr MakeMember(int id, const std::string& type = "test:member")
{
    return System::IActiveObjectPtr(new Member(type, id));
}

} // namespace CardsTest
