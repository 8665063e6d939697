// SPDX-License-Identifier: MIT
#pragma once

// Test support: a Mosquitto broker of each test's own, in a temporary folder, for the
// station suites that start one in init() and stop it in cleanup().

#include "station/testing/mosquittobroker.h"

#include <QTemporaryDir>

#include <memory>
#include <string>

class BrokerFixture {
protected:
  // False when mosquitto did not start.
  bool StartBroker() {
    m_folder = std::make_unique<QTemporaryDir>();
    m_broker = std::make_unique<MosquittoBroker>(m_folder->path().toStdString());
    return m_broker->Running();
  }
  void StopBroker() {
    m_broker.reset();
    m_folder.reset();
  }

  // A client that has seen the station named name come online; null when it never did.
  std::unique_ptr<MqttTestClient> Watching(const std::string& name) const {
    auto client = std::make_unique<MqttTestClient>(m_broker->Port());
    client->Subscribe("bairo/" + name + "/#");
    if (!client->WaitFor("bairo/" + name + "/available", "online"))
      return nullptr;
    return client;
  }

  std::unique_ptr<QTemporaryDir> m_folder;
  std::unique_ptr<MosquittoBroker> m_broker;
};
