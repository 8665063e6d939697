// SPDX-License-Identifier: MIT
#include "port/parallelport.h"

#include <stdexcept>
#include <utility>

CParallelPort::CParallelPort(std::unique_ptr<IPortBackend> backend, std::string description)
    : m_backend(std::move(backend)), m_description(std::move(description)) {
  if (!m_backend)
    throw std::invalid_argument("CParallelPort needs a backend");
}

bool CParallelPort::IsRepeatedFault(const OutputError& error) noexcept {
  return error.reason() == OutputError::Reason::Gone && std::exchange(m_faulted, true);
}
