// Ownership of the portability layer's C-style handles by the records that hold them.
#pragma once

#include <memory>

// A handle that belongs to the record holding it: made with the record by `create` and destroyed
// with it by `destroy`. It stands wherever the handle itself is taken; it is null only when the
// handle could not be made, which every operation of the layer tolerates.
template <class Impl, Impl *(*create)(), void (*destroy)(Impl *)>
class zv_unique_handle {
public:
    zv_unique_handle() : handle_(create()) {}
    operator Impl *() const { return handle_.get(); }

private:
    struct destroyer {
        void operator()(Impl *handle) const { destroy(handle); }
    };
    std::unique_ptr<Impl, destroyer> handle_;
};
