// What the running copy brings forward when a later start asks for its
// window: the launcher asks for any window of the program, the library for
// the one titled "KELO".
#include "shell/StartApplication.h"

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLineEdit>
#include <gmock/gmock.h>

#include <memory>

namespace raise_window_test {

// The main window as the program has it after "Minimise" where no window
// manager iconifies it: minimised and withdrawn. The search field is a line
// edit shown inside the main window's scene, so it has no parent widget and
// counts among the application's top-level widgets.
class RaiseWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window_.reset(new QGraphicsView);
        window_->setWindowTitle(QLatin1String(Shell::kMainWindowTitle));
        window_->setScene(&scene_);
        window_->resize(480, 800);
        window_->show();
        QLineEdit* field = new QLineEdit;
        proxy_ = scene_.addWidget(field);
        ASSERT_TRUE(field->isVisible());
        window_->showMinimized();
        window_->hide();
        ASSERT_FALSE(window_->isVisible());
    }
    void TearDown() override
    {
        window_.reset();
        scene_.clear();
    }

    QGraphicsScene scene_;
    std::unique_ptr<QGraphicsView> window_;
    QGraphicsProxyWidget* proxy_ = nullptr;
};

TEST_F(RaiseWindowTest, AnyWindowMeansTheWithdrawnMainWindowNotTheSearchFieldInItsScene)
{
    EXPECT_TRUE(Shell::RaiseProgramWindow(QString()));
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(window_->windowState() & Qt::WindowMinimized);
}

TEST_F(RaiseWindowTest, ByTitleTheMainWindowAndNothingForAnUnknownTitle)
{
    EXPECT_FALSE(Shell::RaiseProgramWindow(QStringLiteral("Other")));
    EXPECT_FALSE(window_->isVisible());
    EXPECT_TRUE(Shell::RaiseProgramWindow(QLatin1String(Shell::kMainWindowTitle)));
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(window_->windowState() & Qt::WindowMinimized);
}

} // namespace raise_window_test
