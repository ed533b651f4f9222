#pragma once
// Shared by the directory screen tests: the directory fixture with the panel
// factory and a fake screen manager, a scene for widgets, showing a screen on
// it and waiting for a paged list's loader.
#include "DirectoryTestSupport.h"
#include "directory/objects/DirectoryManager.h"
#include "directory/objects/Rubrics.h"
#include "directory/screens/DirectoryGraphicsFactory.h"
#include "gui/Basic/ScreenFrame.h"
#include "gui/ListWidget/GraphicsListPagedWidget.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QTest>

// Readable failures for texts.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace ScreensTest {

// The third-level rubric of the open city with the most organisations among
// those with an advert.
inline int BusyRubric()
{
    auto manager = Directory::GetDirectoryManager();
    int best = 0;
    size_t most = 0;
    for (int id = 1; id < 2000; ++id) {
        auto r = boost::dynamic_pointer_cast<Directory::Rubric3>(manager->GetObject(Directory::Rubric3Type(), id));
        if (!r)
            break;
        if (r->Organizations().size() > most && !r->AdvertisementIds(2).empty()) {
            most = r->Organizations().size();
            best = id;
        }
    }
    return best;
}

class ScreensFixture : public DirectoryTest::DirectoryFixture {
protected:
    void SetUp() override
    {
        DirectoryFixture::SetUp();
        factory_ = Add(new Directory::GraphicsActiveObjectFactory());
        screens_ = Add(new DirectoryTest::FakeScreenManager());
    }
    void TearDown() override
    {
        scene_.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DirectoryFixture::TearDown();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Lets the list's loader run until it stops (paused or at its end).
    static void Drain(GraphicsListPagedWidget* list, int rounds = 3)
    {
        for (int i = 0; i < rounds; ++i) {
            QTest::qWait(20);
            EXPECT_TRUE(QTest::qWaitFor([list] { return !list->Loader() || list->Loader()->ActivePasses() == 0; }, 5000));
            QCoreApplication::processEvents();
        }
    }

    // Puts the screen's widget on the 240 x 320 scene, restores the state,
    // shows the screen and lets its list load.
    void ShowScreen(System::ScreenFrame* frame, const System::PropertyList& state)
    {
        QGraphicsWidget* widget = frame->GetWidget();
        if (!widget->scene())
            scene_.addItem(widget);
        widget->setGeometry(0, 0, 240, 320);
        frame->RestoreState(state);
        frame->SetState(0, System::SwitchFrameContextPtr());
        frame->SetState(1, System::SwitchFrameContextPtr());
        if (auto* list = dynamic_cast<GraphicsListPagedWidget*>(widget))
            Drain(list);
    }

    // The objects of the list's rows that carry one, in row order.
    static QList<System::IActiveObjectPtr> RowObjects(GraphicsListPagedWidget* list)
    {
        QList<System::IActiveObjectPtr> out;
        for (int i = 0; const GraphicsListPagedWidget::Record* r = list->RecordAt(i); ++i)
            if (r->object)
                out.append(r->object);
        return out;
    }

    Directory::GraphicsActiveObjectFactory* factory_ = nullptr;
    DirectoryTest::FakeScreenManager* screens_ = nullptr;
    QGraphicsScene scene_{0, 0, 240, 320};
};

} // namespace ScreensTest
