// SPDX-License-Identifier: MIT
// Many subscribers in one process, for bench_station's fan-out: COUNT clients of the broker
// at HOST:PORT, each subscribed to every TOPIC at QoS 0 and reading all that arrives, on one
// thread that polls their sockets (libmosquitto without threads of its own). Prints "ready"
// once every client's subscription is answered; on SIGTERM prints
// "CONNECTED FEWEST MOST": the clients still connected and the fewest and most messages one
// of them received, and ends.
//   fanout_subscribers HOST PORT COUNT TOPIC...
#include <mosquitto.h>

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>

struct subscriber {
  struct mosquitto* client;
  long messages;
  int connected;
  int subscribed;
};

static volatile sig_atomic_t ending = 0;
static int topicCount = 0;
static char** topics = NULL;
static int subscribedCount = 0;

static void OnTerm(int signal) {
  (void)signal;
  ending = 1;
}

static void OnConnect(struct mosquitto* client, void* data, int code) {
  struct subscriber* self = data;
  if (code != 0)
    return;
  self->connected = 1;
  mosquitto_subscribe_multiple(client, NULL, topicCount, topics, 0, 0, NULL);
}

static void OnSubscribe(struct mosquitto* client, void* data, int id, int count, const int* granted) {
  struct subscriber* self = data;
  (void)client;
  (void)id;
  (void)count;
  (void)granted;
  if (!self->subscribed)
    ++subscribedCount;
  self->subscribed = 1;
}

static void OnDisconnect(struct mosquitto* client, void* data, int code) {
  struct subscriber* self = data;
  (void)client;
  (void)code;
  self->connected = 0;
}

static void OnMessage(struct mosquitto* client, void* data, const struct mosquitto_message* message) {
  struct subscriber* self = data;
  (void)client;
  (void)message;
  ++self->messages;
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: fanout_subscribers HOST PORT COUNT TOPIC...\n");
    return 2;
  }
  const char* host = argv[1];
  const int port = atoi(argv[2]);
  const int count = atoi(argv[3]);
  topics = argv + 4;
  topicCount = argc - 4;
  if (count < 1) {
    fprintf(stderr, "fanout_subscribers: COUNT must be at least 1\n");
    return 2;
  }
  // A descriptor a client, beyond the usual soft limit of 1 024.
  struct rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnTerm;
  sigaction(SIGTERM, &action, NULL);
  sigaction(SIGINT, &action, NULL);

  mosquitto_lib_init();
  struct subscriber* subscribers = calloc((size_t)count, sizeof *subscribers);
  struct pollfd* polled = calloc((size_t)count, sizeof *polled);
  if (!subscribers || !polled)
    return 1;
  for (int at = 0; at < count; ++at) {
    struct subscriber* self = &subscribers[at];
    self->client = mosquitto_new(NULL, 1, self);
    if (!self->client) {
      fprintf(stderr, "fanout_subscribers: mosquitto_new: %s\n", strerror(errno));
      return 1;
    }
    mosquitto_connect_callback_set(self->client, OnConnect);
    mosquitto_subscribe_callback_set(self->client, OnSubscribe);
    mosquitto_disconnect_callback_set(self->client, OnDisconnect);
    mosquitto_message_callback_set(self->client, OnMessage);
    const int error = mosquitto_connect(self->client, host, port, 60);
    if (error != MOSQ_ERR_SUCCESS) {
      fprintf(stderr, "fanout_subscribers: client %d of %d: %s\n", at + 1, count,
              error == MOSQ_ERR_ERRNO ? strerror(errno) : mosquitto_strerror(error));
      return 1;
    }
  }

  int said = 0;
  while (!ending) {
    for (int at = 0; at < count; ++at) {
      polled[at].fd = mosquitto_socket(subscribers[at].client);
      polled[at].events = (short)(POLLIN | (mosquitto_want_write(subscribers[at].client) ? POLLOUT : 0));
      polled[at].revents = 0;
    }
    const int ready = poll(polled, (nfds_t)count, 1000);
    if (ready < 0 && errno != EINTR) {
      perror("fanout_subscribers: poll");
      return 1;
    }
    for (int at = 0; at < count && ready > 0; ++at) {
      struct mosquitto* client = subscribers[at].client;
      if (polled[at].revents & (POLLIN | POLLHUP | POLLERR)) {
        // One packet a call: read on while the socket holds more.
        int waiting = 0;
        do {
          if (mosquitto_loop_read(client, 1) != MOSQ_ERR_SUCCESS)
            break;
        } while (ioctl(polled[at].fd, FIONREAD, &waiting) == 0 && waiting > 0);
      }
      if (polled[at].revents & POLLOUT)
        mosquitto_loop_write(client, 1);
    }
    for (int at = 0; at < count; ++at)
      mosquitto_loop_misc(subscribers[at].client);
    if (!said && subscribedCount == count) {
      said = 1;
      printf("ready\n");
      fflush(stdout);
    }
  }

  int connected = 0;
  long fewest = -1, most = 0;
  for (int at = 0; at < count; ++at) {
    connected += subscribers[at].connected;
    if (fewest < 0 || subscribers[at].messages < fewest)
      fewest = subscribers[at].messages;
    if (subscribers[at].messages > most)
      most = subscribers[at].messages;
  }
  printf("%d %ld %ld\n", connected, fewest, most);
  fflush(stdout);
  for (int at = 0; at < count; ++at) {
    mosquitto_disconnect(subscribers[at].client);
    mosquitto_loop_write(subscribers[at].client, 1);
    mosquitto_destroy(subscribers[at].client);
  }
  free(polled);
  free(subscribers);
  mosquitto_lib_cleanup();
  return 0;
}
