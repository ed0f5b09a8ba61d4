#pragma once
#include <QString>
#include <exception>

// An error that abandons the handler it is raised in; its text is what the user sees.
class PultaroError : public std::exception {
public:
    explicit PultaroError(QString text) : m_text(std::move(text)), m_utf8(m_text.toUtf8()) { }
    const QString &text() const noexcept { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};

// A text that should have been a number and is not.
class ConversionError : public PultaroError {
public:
    using PultaroError::PultaroError;
};
