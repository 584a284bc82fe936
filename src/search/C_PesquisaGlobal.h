#pragma once

#include <QDialog>

namespace korva {

// The four record pickers created when the library loads. They search a table by a chosen column and
// return the chosen record; until then each is an empty dialog with its name.
class TF_PesquisaGlobal : public QDialog {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal(QWidget* parent = nullptr) : QDialog(parent) {
        setObjectName(QStringLiteral("F_PesquisaGlobal"));
    }
};

class TF_PesquisaGlobal2 : public QDialog {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal2(QWidget* parent = nullptr) : QDialog(parent) {
        setObjectName(QStringLiteral("F_PesquisaGlobal2"));
    }
};

class TF_PesquisaGlobal5 : public QDialog {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal5(QWidget* parent = nullptr) : QDialog(parent) {
        setObjectName(QStringLiteral("F_PesquisaGlobal5"));
    }
};

class TF_PesquisaGlobal5Report : public QDialog {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal5Report(QWidget* parent = nullptr) : QDialog(parent) {
        setObjectName(QStringLiteral("F_PesquisaGlobal5Report"));
    }
};

} // namespace korva
