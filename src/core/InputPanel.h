// The toolkit's platform input panel (the system's on-screen keyboard of the
// desktop). A test replaces it through InputPanel::Replace.
#pragma once

#include <memory>

namespace Core {

class InputPanel
{
public:
    virtual ~InputPanel() = default;
    // Whether the panel is shown; false when the state cannot be queried.
    virtual bool QueryVisible(bool& visible);
    virtual void Show();
    virtual void Hide();

    static InputPanel& Get();
    // An empty pointer restores the toolkit's panel.
    static void Replace(std::shared_ptr<InputPanel> panel);
};

} // namespace Core
