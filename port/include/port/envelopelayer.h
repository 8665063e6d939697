// SPDX-License-Identifier: MIT
#pragma once

#include "envelope/envelope.h"
#include "port/parallelport.h"

#include <functional>
#include <memory>

// The monotonic clock the layer's rules go by; a test may give its own.
using EnvelopeClock = std::function<EnvelopeMoment()>;
EnvelopeMoment SteadyEnvelopeMoment();

// device with the safety envelope's rules over every write of every writer: the bytes
// asked for go through CEnvelope, and a thread of the layer's own switches lines off at
// their max-on and on when a hold ends, without waiting for the next write. A write from
// a signal handler only ever switches lines off, at once, and the timer switches nothing
// on after it. The observer is told of what reaches the lines. Let go, it switches off the
// lines still on under a max-on, as nothing would later. No rules: device itself.
std::unique_ptr<IPortBackend> WithEnvelope(std::unique_ptr<IPortBackend> device, EnvelopeRules rules,
                                           EnvelopeClock clock = SteadyEnvelopeMoment);
