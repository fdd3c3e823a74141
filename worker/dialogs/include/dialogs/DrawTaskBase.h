#pragma once

namespace qln::worker {

// The base of the pictures a task shows while it runs. The run state owns
// the current one and deletes it through this destructor.
class CDrawTaskBase {
 public:
  CDrawTaskBase() = default;
  virtual ~CDrawTaskBase() = default;
  CDrawTaskBase(const CDrawTaskBase&) = delete;
  CDrawTaskBase& operator=(const CDrawTaskBase&) = delete;
};

}  // namespace qln::worker
