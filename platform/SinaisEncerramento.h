#pragma once
// SIGTERM, SIGINT and SIGHUP (a shutdown, Ctrl+C, a closed terminal) as an
// event of the message loop, so that the program runs its normal close
// instead of ending at once. The handler only writes the signal's number to
// one end of a socket pair (async-signal-safe); the loop reads the other end
// and emits Recebido.
#include <QObject>
#include <QString>

class QSocketNotifier;

class TSinaisEncerramento : public QObject {
  Q_OBJECT
public:
  explicit TSinaisEncerramento(QObject* parent = nullptr);
  // Puts the default handlers back.
  ~TSinaisEncerramento() override;
  TSinaisEncerramento(const TSinaisEncerramento&) = delete;
  TSinaisEncerramento& operator=(const TSinaisEncerramento&) = delete;

  // Installs the handlers; one object at a time in the process. False, with
  // Erro() telling why, when they could not be installed (the signals then
  // end the program as before).
  bool Instalar();
  QString Erro() const { return FErro; }
  // "SIGTERM", "SIGINT", "SIGHUP".
  static QString Nome(int sinal);

signals:
  void Recebido(int sinal);

private:
  void Ler();
  QSocketNotifier* FNotificador = nullptr;
  bool FInstalado = false;
  QString FErro;
};
