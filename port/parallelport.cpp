// SPDX-License-Identifier: MIT
#include "port/parallelport.h"

#include "port/runguard.h"

#include <stdexcept>
#include <utility>

namespace {

// Over an output that cannot be written from a signal handler (its write holds a lock of
// its own): a signal during one of its writes on the run's thread lets the write end
// before the run's 0 is written (CRunGuard).
class UninterruptedWrites final : public IPortBackend {
public:
  explicit UninterruptedWrites(std::unique_ptr<IPortBackend> device) : m_device(std::move(device)) {}
  void WriteData(std::uint8_t byte) override {
    const CRunGuard::UninterruptedWrite uninterrupted;
    m_device->WriteData(byte);
  }
  void WriteDataFromSignal(std::uint8_t byte) noexcept override { m_device->WriteDataFromSignal(byte); }
  bool IsSimulated() const noexcept override { return m_device->IsSimulated(); }
  OutputFacts Facts() const override { return m_device->Facts(); }
  bool TakeObserver(IWriteObserver* observer) override { return m_device->TakeObserver(observer); }
  void WaitUntilSettled() override { m_device->WaitUntilSettled(); }

private:
  std::unique_ptr<IPortBackend> m_device;
};

// The others' writes stay one virtual call.
std::unique_ptr<IPortBackend> WithUninterruptedWrites(std::unique_ptr<IPortBackend> backend) {
  if (!backend || backend->Facts().writesFromSignal)
    return backend;
  return std::make_unique<UninterruptedWrites>(std::move(backend));
}

} // namespace

CParallelPort::CParallelPort(std::unique_ptr<IPortBackend> backend, std::string description)
    : m_backend(WithUninterruptedWrites(std::move(backend))), m_description(std::move(description)) {
  if (!m_backend)
    throw std::invalid_argument("CParallelPort needs a backend");
}

bool CParallelPort::IsRepeatedFault(const OutputError& error) noexcept {
  return error.reason() == OutputError::Reason::Gone && std::exchange(m_faulted, true);
}
