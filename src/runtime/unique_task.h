#pragma once
#include <memory>
#include <utility>

namespace pixmora::runtime {

// A move-only callable without arguments, so that tasks can own what they
// work on (a frame copy, an open call) without it being copied.
class UniqueTask {
 public:
  UniqueTask() = default;
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, UniqueTask>)
  UniqueTask(F&& f) : body_(std::make_unique<Model<std::decay_t<F>>>(std::forward<F>(f))) {}

  explicit operator bool() const { return body_ != nullptr; }
  void operator()() { body_->call(); }

 private:
  struct Concept {
    virtual ~Concept() = default;
    virtual void call() = 0;
  };
  template <class F>
  struct Model final : Concept {
    explicit Model(F f) : fn(std::move(f)) {}
    void call() override { fn(); }
    F fn;
  };
  std::unique_ptr<Concept> body_;
};

}  // namespace pixmora::runtime
