/*
 * Turns a click on a menu or panel entry into a signal for a receiver, or into a switch to a
 * screen. The constructor copies the entry and wires the receiver; Initialize must follow, since
 * it registers the button under the context names by which it is found. Click then emits
 * SignalOnClick, while the screen variant overrides it and emits nothing. When the receiver is
 * destroyed, the button forgets it and can still be clicked.
 */
#include "gui/Buttons/SimpleButton.h"

#include "gui/Basic/ImageManager.h"

#include <QAtomicInt>

namespace System {

namespace {

QAtomicInt g_keyCounter(0);

// The number is padded to six digits so that keys sort as text in order of creation: the first is
// SimpleButton_000000, the eleventh SimpleButton_000010.
std::string NextKey()
{
    const int n = g_keyCounter.fetchAndAddOrdered(1);
    return "SimpleButton_" + QStringLiteral("%1").arg(n, 6, 10, QLatin1Char('0')).toStdString();
}

} // namespace

SimpleButton::SimpleButton(QObject* receiver, const char* slot, const ComponentEntry& entry)
    : NVComponentBase(entry.id.empty() ? std::string("SimpleButton") : entry.id), entry_(entry), receiver_(receiver)
{
    receiverIsComponent_ = qobject_cast<NVComponentBase*>(receiver) != nullptr;
    if (entry_.key.empty())
        entry_.key = NextKey();
    if (receiver) {
        connect(receiver, &QObject::destroyed, this, &SimpleButton::OnSignalReceiverDestroyed);
        if (slot && *slot)
            connect(this, SIGNAL(SignalOnClick()), receiver, slot);
    }
}

void SimpleButton::Initialize()
{
    RegisterComponent();
    RegisterInterfaceAndNames<ISimpleButton>(this, entry_.contextNames);
    RegisterInterface<SimpleButton>(this);
}

QString SimpleButton::ShortCaption() const
{
    return entry_.shortCaption.isEmpty() ? entry_.caption : entry_.shortCaption;
}

void SimpleButton::Click()
{
    // Only the first click looks the receiver up by its id; clearing the flag sends later clicks
    // straight to the signal.
    if (receiverIsComponent_ && receiver_) {
        if (auto* component = qobject_cast<NVComponentBase*>(receiver_.data()))
            ResolveFirst<INVComponent>(component->GetId());
        receiverIsComponent_ = false;
    }
    emit SignalOnClick();
}

void SimpleButton::Picture(QImage& image, int width, int height, const QString& state)
{
    image = QImage();
    if (boost::shared_ptr<IImageManager> manager = Resolve<IImageManager>())
        image = manager->GetPicture(entry_.pictureName, state, width, height, PictureNoStatelessFallback);
}

void SimpleButton::ClearReceiver()
{
    receiver_.clear();
    receiverIsComponent_ = false;
}

// ---------------------------------------------------------------------------

ScreenActivatorButton::ScreenActivatorButton(const ComponentEntryEx& entry)
    : SimpleButton(nullptr, nullptr, entry), screenId_(entry.screenId), parameters_(entry.parameters),
      switchMode_(entry.switchMode), data_(entry.data)
{
}

bool ScreenActivatorButton::ActivateScreen()
{
    // Both are looked up at each click, so a screen registered after this button was made is found
    // too.
    IScreenFramePtr screen = ResolveFirst<IScreenFrame>(screenId_);
    boost::shared_ptr<IScreenManager> manager = Resolve<IScreenManager>();
    if (!screen || !manager)
        return false;
    manager->SwitchToFrame(screen, parameters_, switchMode_, data_);
    return true;
}

// ---------------------------------------------------------------------------

NotificationButton::NotificationButton(QObject* receiver, const char* slot, const ComponentEntry& entry)
    : SimpleButton(receiver, slot, entry), visible_(entry.visible)
{
}

void NotificationButton::Initialize()
{
    SimpleButton::Initialize();
    RegisterInterface<NotificationButton>(this);
    // Adds the panel's name only when the entry lacks it, so that the button is not registered
    // under it twice.
    if (!Entry().contextNames.count("notifications_panel"))
        RegisterNames(this, {"notifications_panel"});
}

void NotificationButton::SetVisible(bool visible)
{
    if (visible == visible_)
        return;
    visible_ = visible;
    emit SignalVisibilitychanged();
}

} // namespace System
