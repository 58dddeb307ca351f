#include "platform/Platform.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <QProcess>
#include <QSysInfo>

QString NomeComputadorSistema() { return QSysInfo::machineHostName(); }

bool AbrirPrograma(const QString& programa, const QStringList& argumentos) {
  return QProcess::startDetached(programa, argumentos);
}

QString GetSerialMotherBoard() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return {};
  auto h = [](unsigned v) { return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper(); };
  return h(a) + "-" + h(b) + "-" + h(c) + "-" + h(d);
#else
  return {};
#endif
}
