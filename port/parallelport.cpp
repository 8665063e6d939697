// SPDX-License-Identifier: MIT
#include "port/parallelport.h"

#include <stdexcept>
#include <utility>

CParallelPort::CParallelPort(std::unique_ptr<IPortBackend> backend, std::string description)
    : m_backend(std::move(backend)), m_description(std::move(description)) {
  if (!m_backend)
    throw std::invalid_argument("CParallelPort needs a backend");
}

void CParallelPort::Write(std::int32_t value) {
  try {
    m_backend->WriteData(LowByte(value));
  } catch (const OutputError& error) {
    if (error.reason() != OutputError::Reason::Gone)
      throw;
    if (std::exchange(m_faulted, true))
      return;
    throw;
  }
  m_faulted = false;
  if (m_observer)
    m_observer->OnWrite(LowByte(value));
}
