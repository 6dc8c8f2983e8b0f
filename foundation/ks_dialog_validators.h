#pragma once
// Validators that judge a line edit's value and supply a message for the
// dialog's feedback area.

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class KsLineEdit;

class KsValidateLineEditValue {
public:
    KsValidateLineEditValue() = default;
    virtual ~KsValidateLineEditValue() = default;
    KsValidateLineEditValue(const KsValidateLineEditValue &) = delete;
    KsValidateLineEditValue &operator=(const KsValidateLineEditValue &) = delete;

    void setLineEditCtrl(KsLineEdit *line_edit_ctrl) { this->line_edit_ctrl = line_edit_ctrl; }
    void setFeedback(std::optional<QString> message = std::nullopt) { feedback_message = std::move(message); }
    const std::optional<QString> &getFeedback() const { return feedback_message; }
    virtual bool isValid() = 0;

    std::optional<QString> feedback_message;
    KsLineEdit *line_edit_ctrl = nullptr;
};

// Refuses an empty value and any of the existing values, which the owner
// gives in the edit's compare form.
class KsValidateUnique : public KsValidateLineEditValue {
public:
    KsValidateUnique(QSet<QString> all_existing_values, QString empty_message);
    bool isValid() override;
    QSet<QString> all_existing_values;
    QString empty_message;
};

class KsValidateUrl : public KsValidateLineEditValue {
public:
    KsValidateUrl(QStringList all_supported_schemes, QString empty_message);
    bool isValid() override;
    QStringList all_supported_schemes;
    QString empty_message;
};

// The feedback for a URL whose scheme is not among the supported ones.
QString ksSchemeNotSupportedText(const QString &scheme, const QStringList &all_supported_schemes);

class KsValidateUserName : public KsValidateLineEditValue {
public:
    explicit KsValidateUserName(QString empty_message);
    bool isValid() override;
    QString empty_message;
};

class KsValidateUserEmail : public KsValidateLineEditValue {
public:
    explicit KsValidateUserEmail(QString empty_message);
    bool isValid() override;
    QString empty_message;
};

// A folder that does not exist yet and whose parent does.
class KsValidateNewFolder : public KsValidateLineEditValue {
public:
    explicit KsValidateNewFolder(QString empty_message);
    bool isValid() override;
    QString empty_message;
};

// Generic-syntax parts of a URL (RFC 3986): scheme (empty when there is
// none), host part and path.
struct KsUrlParts {
    QString scheme;
    QString host;
    QString path;
};
KsUrlParts ksSplitUrl(const QString &url);

// Whether an entry of that name exists (a dangling link counts); no value
// when the file system will not say.
std::optional<bool> ksPathEntryExists(const QString &path);
