#pragma once
// The start-up version step: stamps the running version into
// configplataformas.VERSAOTREVALIN.
#include <QString>
#include <functional>

class TDbConnection;

// Reading the stamp raises TDatabaseError to the caller. A database error while
// writing is handed to mostrarErro (the operator's message box) and the
// start-up goes on. Returns true when the version was stamped.
bool AtualizarBanco(int versao, TDbConnection& conexao, const std::function<void(const QString&)>& mostrarErro);
