#pragma once
// A smaller packet limit for the program's sessions, in place of changing
// the test server's global one (which every suite running at once shares):
// while a TPacoteMenor lives, a session that reads its limit
// (TDbConnection::LimitePacote) reads at most the given bytes, as it would
// from a server configured so. Sessions that read theirs before keep it:
// end them (TConnection::FecharConexoesOciosas,
// TestEnv::EncerrarConexoesOciosas) so they read it again.
#include "core/infra/Connection.h"

class TPacoteMenor {
public:
  explicit TPacoteMenor(qint64 bytes) { TLimite::Definir(bytes); }
  ~TPacoteMenor() { TLimite::Definir(0); }
  TPacoteMenor(const TPacoteMenor&) = delete;
  TPacoteMenor& operator=(const TPacoteMenor&) = delete;

private:
  struct TLimite : TDbConnection {
    TLimite() = delete;
    static void Definir(qint64 bytes) { LimitarPacoteLido(bytes); }
  };
};
