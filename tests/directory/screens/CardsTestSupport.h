#pragma once
// Fakes of the services the directory's cards and group screens talk to:
// the reference point, the location service and its dialog, the geocoder, the
// web opener and a screen manager that records switches and steps back.
#include "DirectoryTestSupport.h"
#include "testkit/location.h"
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

// The reference point that records what it is told, an object at a place,
// the position service, the geocoder and the dialog that waits for a position.
using testkit::FakeGeocoder;
using testkit::FakeLocationDialog;
using testkit::FakeLocationService;
using testkit::FakeReferencePoint;
using testkit::PointObject;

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
