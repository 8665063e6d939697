// SPDX-License-Identifier: MIT
#include "port/parallelport.h"

#include <stdexcept>
#include <utility>

CParallelPort::CParallelPort(std::unique_ptr<IPortBackend> backend) : m_backend(std::move(backend)) {
  if (!m_backend)
    throw std::invalid_argument("CParallelPort needs a backend");
}

void CParallelPort::Write(std::int32_t value) { m_backend->WriteData(LowByte(value)); }
