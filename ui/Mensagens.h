#pragma once
// The program's plain message boxes: Portuguese captions ("OK", "Sim",
// "Não") and a style of their own, so that the style sheet of the window that
// opens one never reaches its buttons.
#include <QString>

class QMessageBox;
class QWidget;

// A box with "OK" (perguntar false) or "Sim" and "Não" (perguntar true), not
// shown yet; the caller owns it. It is wide enough for its whole title.
QMessageBox* CriarCaixaMensagem(QWidget* pai, const QString& titulo, const QString& texto, bool perguntar,
                                bool padraoSim = true);
// Shows a message and waits for "OK".
void MensagemInformacao(QWidget* pai, const QString& titulo, const QString& texto);
void MensagemAviso(QWidget* pai, const QString& titulo, const QString& texto);
// Asks and waits; true for "Sim".
bool PerguntaSimNao(QWidget* pai, const QString& titulo, const QString& texto, bool padraoSim);

// The window that asked for the work running on this thread: the messages
// that work shows (IPerguntas::Mensagem) go over that window rather than
// over the main window behind it. Set for the length of a scope.
class TOrigemMensagens {
public:
  explicit TOrigemMensagens(QWidget* janela);
  ~TOrigemMensagens();
  TOrigemMensagens(const TOrigemMensagens&) = delete;
  TOrigemMensagens& operator=(const TOrigemMensagens&) = delete;
  // The window of this thread's current scope, or nullptr.
  static QWidget* Atual();

private:
  QWidget* FAnterior;
};
