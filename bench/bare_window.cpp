// The launcher benchmark's peer: a bare toolkit program that opens a
// 480x800 window with one label and runs until it is ended.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(480, 800);
    QVBoxLayout* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("KeloMobile"), &window));
    window.show();
    return app.exec();
}
