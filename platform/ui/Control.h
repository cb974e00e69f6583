// The common part of the dialog's controls: the control id, the enabled state and the
// owning dialog. Controls may be changed from any thread (the server thread writes the
// log box, the Files grid and texts directly), so each guards its state with a lock.
#pragma once
#include <mutex>

namespace ui {

class Dialog;

class Control {
public:
    explicit Control(int id) : id_(id) {}
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    int Id() const { return id_; }
    Dialog* Owner() const { return owner_; }

    void Enable(bool enabled);
    bool IsEnabled() const;

protected:
    // Tells the back end that what the control shows has changed; call without the lock.
    void Changed();

    // Recursive: a grid's compare function may read the grid it is sorting.
    mutable std::recursive_mutex mutex_;

private:
    friend class Dialog;  // sets the owner in AddControl
    const int id_;
    Dialog* owner_ = nullptr;
    bool enabled_ = true;
};

}  // namespace ui
