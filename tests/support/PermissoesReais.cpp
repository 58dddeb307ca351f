#include "support/PermissoesReais.h"

#include <QProcess>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <thread>

namespace {

constexpr int kSobreposicoes[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};

// This thread's sets (effective, permitted, inheritable) without them: they
// cannot come back to it.
bool DescartarNaThread() {
  __user_cap_header_struct cabecalho{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct dados[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &cabecalho, dados) != 0) return false;
  for (int cap : kSobreposicoes) {
    const unsigned bit = 1u << (cap % 32);
    dados[cap / 32].effective &= ~bit;
    dados[cap / 32].permitted &= ~bit;
    dados[cap / 32].inheritable &= ~bit;
  }
  return ::syscall(SYS_capset, &cabecalho, dados) == 0;
}

}  // namespace

namespace PermissoesReais {

bool Executar(const std::function<void()>& f) {
  bool descartou = false;
  std::thread t([&] {
    descartou = DescartarNaThread();
    if (descartou) f();
  });
  t.join();
  return descartou;
}

void SemSobreposicao(QProcess& processo) {
  processo.setChildProcessModifier([] {
    if (::geteuid() != 0) return;
    // A root process gets the bounding set at exec: they leave it.
    for (int cap : kSobreposicoes) {
      if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) {
        static const char erro[] = "PermissoesReais: the capabilities could not be given up\n";
        [[maybe_unused]] const auto n = ::write(STDERR_FILENO, erro, sizeof erro - 1);
        ::_exit(127);
      }
    }
  });
}

}  // namespace PermissoesReais
