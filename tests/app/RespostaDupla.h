#pragma once
// A fake-server reply for the road tests that run two copies of the program.
#include "support/FakeHttpServer.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// Answers `corpo` once two requests arrived (both copies asked), or after a
// few seconds for a copy that had already met the stored order.
inline std::function<TCannedReply(const TRecordedRequest&)> TRespostaDupla(std::string corpo) {
  struct TVez {
    std::mutex Trava;
    std::condition_variable Chegou;
    int Pedidos = 0;
  };
  auto vez = std::make_shared<TVez>();
  return [vez, corpo](const TRecordedRequest&) {
    std::unique_lock<std::mutex> l(vez->Trava);
    ++vez->Pedidos;
    vez->Chegou.notify_all();
    vez->Chegou.wait_for(l, std::chrono::seconds(5), [&] { return vez->Pedidos >= 2; });
    return TCannedReply{200, corpo};
  };
}
