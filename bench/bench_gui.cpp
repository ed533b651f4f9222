// Scrolling a paged list of 5,000 objects offscreen, next to a QListView over
// a model of the same 5,000 rows, both drawing the rows in view into an
// image after each step. Two steps: an offset change of 37 px (most rows in
// view keep their panels) and a jump of a whole page (every row in view
// takes a panel from the rows that left). After the table, the time per
// step of each and the ratios paged list / QListView are printed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "gui/Basic/GraphicsActiveObject.h"
#include "gui/ListWidget/GraphicsListPagedWidget.h"
#include "ratio_reporter.h"
#include "System/ActiveObject.h"

namespace {

// Times one scroll step plus one redraw for two lists that hold the same captions in rows of the
// same size. Each side has a fixture, built on first request and then shared by its offset and
// page benchmarks, which hand a scroll and a draw callback to a common timed loop. The reporter
// collects the time of each repetition, and main turns the medians into ratios. The fixtures hold
// widgets, so they have to be built after the application object and released before it.
const int kRows = 5000;
const int kRowHeight = 40;
const int kWidth = 240;
const int kHeight = 320;

QString RowCaption(int i)
{
    return QStringLiteral("Organisation %1, Central street %2").arg(i).arg(i % 97 + 1);
}

class BenchObject : public System::ActiveObject<System::IActiveObject> {
public:
    // The caption is formatted once here, so binding a panel to another row during the timed loop
    // does not pay for building the string.
    explicit BenchObject(int id) : id_(id), caption_(RowCaption(id)) {}
    System::ActiveObjectType Type() const override { return 3; }
    System::ActiveObjectId Id() const override { return id_; }
    QString Kind() const override { return QString(); }
    QString Caption() const override { return caption_; }

private:
    int id_;
    QString caption_;
};

// A list panel drawing its object's caption, as the list view's delegate does.
class CaptionPanel : public QGraphicsTarnWidget, public IGraphicsListPanel {
public:
    System::IActiveObjectPtr GetActiveObject() const override { return object_; }
    // A panel can be handed from one row to another, so the caption is replaced and a repaint
    // requested; without the update the old row's text could stay on screen. A null object leaves
    // the caption empty.
    void SetActiveObject(const System::IActiveObjectPtr& object) override
    {
        object_ = object;
        caption_ = object ? object->Caption() : QString();
        update();
    }
    QGraphicsWidget* GetWidget() override { return this; }
    QSizeF SizeForWidth(int width) override { return QSizeF(width, kRowHeight); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        painter->drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, caption_);
    }

private:
    System::IActiveObjectPtr object_;
    QString caption_;
};

class CaptionFactory : public GraphicsActiveObjectFactoryBase {
public:
    CaptionFactory() : GraphicsActiveObjectFactoryBase("CaptionFactory") {}

protected:
    void GetServedKinds(ServedKinds& kinds) override { kinds = {{PanelFamily::ListPanel(), -1}}; }
    IGraphicsActiveObject* CreatePanel(const IGraphicsActiveObject::ClassId&, const System::IActiveObjectPtr&) override
    {
        // The new panel has no caption until SetActiveObject is called on it. The factory keeps no
        // pointer to it.
        return new CaptionPanel;
    }
};

struct PagedFixture {
    PagedFixture()
    {
        // The factory is registered before any object is added, so that it is in place when the
        // list needs panels for the ListPanel family.
        holder = System::NVComponentBase::Register(new CaptionFactory);
        scene.reset(new QGraphicsScene(0, 0, kWidth, kHeight));
        list = new GraphicsObjectListPagedWidget(nullptr);
        // The scene takes ownership of the list here, which is why the fixture holds it as a plain
        // pointer and never deletes it.
        scene->addItem(list);
        list->setGeometry(0, 0, kWidth, kHeight);
        list->SetBulkMode(true);
        for (int i = 0; i < kRows; ++i)
            list->AddObject(PanelFamily::ListPanel(), System::IActiveObjectPtr(new BenchObject(i)));
        list->SetBulkMode(false);
        list->RemoveLoaderItemButton();
        list->ForceLayout(true);
        list->MaterializeVisible();
        view.reset(new QGraphicsView(scene.get()));
        view->setFrameShape(QFrame::NoFrame);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->resize(kWidth, kHeight);
        view->show();
        // Delivers the pending show and resize events now, so that they don't fall into the first
        // timed step.
        QApplication::processEvents();
    }
    // Through the view, as on the screen: only the exposed rows are drawn.
    void Draw() { view->viewport()->render(&image); }
    // Members are destroyed in reverse order: the view goes before the scene it shows, the scene
    // deletes the list, and the factory's holder goes last.
    System::ComponentHolderPtr holder;
    std::unique_ptr<QGraphicsScene> scene;
    std::unique_ptr<QGraphicsView> view;
    GraphicsObjectListPagedWidget* list = nullptr;
    QImage image = QImage(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
};

struct ViewFixture {
    ViewFixture()
    {
        model.reset(new QStandardItemModel);
        for (int i = 0; i < kRows; ++i) {
            QStandardItem* item = new QStandardItem(RowCaption(i));
            // The same 40 px height that CaptionPanel reports, so both sides show equally many
            // rows and have the same scroll range.
            item->setSizeHint(QSize(kWidth, kRowHeight));
            model->appendRow(item);
        }
        view.reset(new QListView);
        view->setUniformItemSizes(true);
        // Makes the scroll bar's value count pixels, so that setting 37 moves as far as
        // SetOffset(37) does; per item, it would count rows.
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view->setFrameShape(QFrame::NoFrame);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setModel(model.get());
        view->resize(kWidth, kHeight);
        view->show();
        QApplication::processEvents();
    }
    void Draw() { view->viewport()->render(&image); }
    // Declared before the view so that it outlives it: setModel does not take ownership.
    std::unique_ptr<QStandardItemModel> model;
    std::unique_ptr<QListView> view;
    QImage image = QImage(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
};

// Made on first use and gone before the application object.
std::unique_ptr<PagedFixture> g_paged;
std::unique_ptr<ViewFixture> g_view;

PagedFixture& Paged()
{
    if (!g_paged)
        g_paged.reset(new PagedFixture);
    return *g_paged;
}

ViewFixture& View()
{
    if (!g_view)
        g_view.reset(new ViewFixture);
    return *g_view;
}

// The largest offset that still fills the window: 5000 * 40 - 320 = 199680.
const int kMaximum = kRows * kRowHeight - kHeight;

// One iteration is one scroll and one draw. The callers fetch their fixture before calling, so its
// construction is not timed. The offset starts at 0 in each run although the shared list stays
// where the last run left it, so the first step may be a longer jump.
void Run(benchmark::State& state, int step, const std::function<void(int)>& scroll, const std::function<void()>& draw)
{
    int offset = 0;
    for (auto _ : state) {
        offset += step;
        // Wraps round near the end, keeping the offset within 1 to kMaximum. With steps of 320 the
        // value reaches exactly 199680, which is allowed; the next, 200000, becomes 320, still on
        // a row boundary.
        if (offset > kMaximum)
            offset -= kMaximum;
        scroll(offset);
        draw();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_paged_offset(benchmark::State& state)
{
    PagedFixture& f = Paged();
    Run(state, 37, [&f](int o) { f.list->SetOffset(o); }, [&f] { f.Draw(); });
}

void BM_qlistview_offset(benchmark::State& state)
{
    ViewFixture& f = View();
    Run(state, 37, [&f](int o) { f.view->verticalScrollBar()->setValue(o); }, [&f] { f.Draw(); });
}

void BM_paged_page(benchmark::State& state)
{
    PagedFixture& f = Paged();
    Run(state, kHeight, [&f](int o) { f.list->SetOffset(o); }, [&f] { f.Draw(); });
}

void BM_qlistview_page(benchmark::State& state)
{
    ViewFixture& f = View();
    Run(state, kHeight, [&f](int o) { f.view->verticalScrollBar()->setValue(o); }, [&f] { f.Draw(); });
}

BENCHMARK(BM_paged_offset)->Repetitions(5);
BENCHMARK(BM_qlistview_offset)->Repetitions(5);
BENCHMARK(BM_paged_page)->Repetitions(5);
BENCHMARK(BM_qlistview_page)->Repetitions(5);

// Keeps every repetition's time per step, for medians.
class MedianReporter : public kelo_bench::RatioReporter {
public:
    MedianReporter() : RatioReporter("") {}
    // Keeps only real repetitions: failed runs and the aggregates the library adds (mean, median
    // and so on) would distort the median. The key is the bare function name, without the
    // repetition suffix, because main looks times up by it.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration && run.iterations > 0)
                times_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
        RatioReporter::ReportRuns(runs);
    }
    double Median(const std::string& name) const
    {
        auto it = times_.find(name);
        if (it == times_.end() || it->second.empty())
            return 0;
        std::vector<double> t = it->second;
        std::sort(t.begin(), t.end());
        // With five repetitions this is the third sorted value; an even count gives the mean of
        // the two middle ones.
        return t.size() % 2 ? t[t.size() / 2] : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2;
    }

private:
    std::map<std::string, std::vector<double>> times_;
};

} // namespace

int main(int argc, char** argv)
{
    // Must be set before the QApplication is constructed, which picks the platform plugin; no
    // display is then needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nScrolling 5,000 rows, median time per step, paged list / QListView:\n");
    for (const char* step : {"offset", "page"}) {
        const std::string paged = std::string("BM_paged_") + step, view = std::string("BM_qlistview_") + step;
        // A median is 0 when a benchmark did not run, for instance when filtered out on the
        // command line, and that step's line is then left out. Times are in nanoseconds, the
        // library's default unit, hence the division by 1e3 for microseconds.
        const double p = reporter.Median(paged), v = reporter.Median(view);
        if (p > 0 && v > 0)
            std::printf("  %-7s paged list %9.1f us  QListView %9.1f us  ratio %.3f\n", step, p / 1e3, v / 1e3, p / v);
    }
    // Left to static destruction, the widgets would outlive app, which is destroyed when main
    // returns.
    g_paged.reset();
    g_view.reset();
    benchmark::Shutdown();
    return 0;
}
