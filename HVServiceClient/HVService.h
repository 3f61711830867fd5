#pragma once

// The client of the Halvora hosting service (ProgID "HVSC.HVService"). A host
// points it at a base URL, opens a session with Connect (or Ping and login),
// calls operations and reads their results as records that then belong to it.
//
// Every operation is one SOAP request made the same way (perform below): it
// never raises for a service failure. A transport or reading failure goes
// through the error handler, which sets lastErrID and lastErrMsg and shows a
// box titled "Halvora" while alerts are on; a SOAP fault is shown in a
// "Fault:" box whatever the alert switch says and is recorded as
// lastErrID ServiceFault with the service's fault string. Either way the
// operation returns its default result (False, 0, "", nullptr, an empty value).
//
// The object is used from the thread that made it. A request blocks that
// thread but keeps its windows alive; a second request started from those
// windows while one is running fails rather than interleaving.

#include "CMD5.h"
#include "Collection.h"
// The records are complete types here, so that callers by name get the
// results as objects.
#include "AssetRecords.h"
#include "AudienceRecords.h"
#include "DataRecord.h"
#include "ProjectRecords.h"
#include "TemplateInfo.h"
#include "HVWire.h"
#include "HttpTransport.h"
#include "ServiceFailure.h"
#include "SoapEnvelope.h"
#include "SoapReply.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace hvsc { class Asset; }

class HVService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString key READ key)
    Q_PROPERTY(QString baseUrl READ baseUrl)
    Q_PROPERTY(QString lastErrMsg READ lastErrMsg WRITE setLastErrMsg)
    Q_PROPERTY(int lastErrID READ lastErrID WRITE setLastErrID)
    Q_PROPERTY(QString proxyUrl READ proxyUrl WRITE setProxyUrl)

public:
    // lastErrID values that callers test.
    enum ErrorCode {
        NoError = 0,
        NotContacted = 1,     // no connection to the service in time
        InvalidAddress = 2,   // the URL names no Halvora service
        Unavailable = 3,      // refused, reset or in maintenance
        LoginRefused = 4,     // user name or password refused
        Incompatible = 5,     // this client is too old or too new for the service
        ServiceFault = 6,     // the service answered with a SOAP fault
        Cancelled = 7,        // the user cancelled the wait for the service
        OtherFailure = -1,
    };
    Q_ENUM(ErrorCode)

    static constexpr int kDefaultTimeoutMs = 15000;
    static constexpr int kPingTimeoutMs = 4000;
    static constexpr int kLongTimeoutMs = 32000;

    explicit HVService(QObject* parent = nullptr);
    ~HVService() override;

    // ---- state ---------------------------------------------------------------
    // Draws the next session key: session id ":" n ":" MD5(n & secret). Every
    // read advances n, so each request reads it exactly once. Throws
    // hvsc::ServiceFailure once n would reach kMaxKeyCounter.
    QString key();
    static constexpr qint64 kMaxKeyCounter = 32767;
    QString baseUrl() const { return baseUrl_; }
    // An address from a reply (a picture, say) resolved against the service's
    // address when the service gave it relative; absolute addresses and empty
    // text stay as they are.
    QString resolveAddress(const QString& address) const;
    QString lastErrMsg() const { return lastErrMsg_; }
    void setLastErrMsg(const QString& value)
    {
        lastErrMsg_ = value;
        lastErrShown_ = false;
    }
    int lastErrID() const { return lastErrID_; }
    void setLastErrID(int value)
    {
        lastErrID_ = value;
        lastErrShown_ = false;
    }
    // For a caller that must not take a failed request's default result for the service's
    // answer: clears the last failure before its requests, and afterwards asks whether one
    // failed without the service's answer (no connection, a time-out, a reply that could not
    // be read, a refused session), unlike a fault the service answered with or the user's
    // cancel.
    void clearLastError();
    bool lastFailureUnanswered() const;
    // Shows the last failure's message as the alerts do (a box titled "Halvora"), unless a
    // box has shown it already or it was the user's cancel.
    void showLastFailure();
    // The proxy that the proxy switch of Connect and Ping turns on, from the
    // host's settings ("" by default: then the switch changes nothing).
    QString proxyUrl() const { return proxyUrl_; }
    void setProxyUrl(const QString& value) { proxyUrl_ = value; }
    // The caller's application tag given to Connect.
    QString sourceSystem() const { return sourceSystem_; }
    QString serviceVersion() const { return serviceVersion_; }
    QString endpoint(hvsc::wire::Service service) const;

    // Whether an address that a reply handed back may be followed: http(s) on
    // the configured service's host or domain.
    bool isTrustedServiceUrl(const QString& url) const;

    // The time-out of requests that name none of their own (tests shorten it).
    void setDefaultTimeoutMs(int ms) { defaultTimeoutMs_ = ms; }

    // ---- connection and login -----------------------------------------------
    Q_INVOKABLE QVariant validVersion(const QString& v) const;
    Q_INVOKABLE bool Connect(const QString& baseUrl, const QString& UserName,
                             const QString& Password, const QString& sourceSystem,
                             const QString& accountGuid = QString(), bool m_useProxy = false,
                             bool unencryptedPassword = false);
    Q_INVOKABLE QVariant Ping(const QString& baseUrl, bool m_useProxy = false);
    Q_INVOKABLE void ShowAlerts(bool val) { alerts_ = val; }
    Q_INVOKABLE void SetServiceBaseUrl(const QString& baseUrl);
    Q_INVOKABLE bool isCompatible();
    Q_INVOKABLE QString getGuid();
    Q_INVOKABLE QString getFixedUrl();
    Q_INVOKABLE QVariant loginUnencryptedPassword(const QString& UserName, const QString& Password);
    Q_INVOKABLE QVariant login(const QString& UserName, const QString& Password);
    Q_INVOKABLE bool logout();
    Q_INVOKABLE Collection* getAccounts();
    Q_INVOKABLE bool selectAccount(const QString& accountID);
    Q_INVOKABLE bool selectAccountByGuid(const QString& accountGuid);
    Q_INVOKABLE void sendDebugInfo(const QString& debugInfo);

    // ---- hosting account ----------------------------------------------------
    Q_INVOKABLE QString initiateServiceOrder();
    Q_INVOKABLE QString getAccountName(const QString& accountKey);
    Q_INVOKABLE bool isUserAccountValid(const QString& accountKey, const QString& email,
                                        const QString& Password);
    Q_INVOKABLE bool changeUserPassword(const QString& Password);
    Q_INVOKABLE bool areDeploymentsDisabled();
    Q_INVOKABLE QString getLicenseServerUrl(const QString& accountKey);
    Q_INVOKABLE Collection* getQuotaList(const QString& excludeProjectGuid = QString());
    // Items are local QDateTime values.
    Q_INVOKABLE Collection* getServiceOrderPeriod(const QString& quotatype = QString());

    // ---- projects ---------------------------------------------------------------
    // The new project's guid; an empty value after a fault or failure. A
    // duplicate name is reported in a box of its own.
    Q_INVOKABLE QVariant createProject(const QString& projectName, const QString& projectDesc);
    Q_INVOKABLE bool deleteProject(const QString& projectGuid);
    Q_INVOKABLE bool projectExists(const QString& projectGuid);
    Q_INVOKABLE bool hasDeployedTemplate(const QString& projectGuid,
                                         const QString& templateType = QString());
    // Every project of the account, or those of one type.
    Q_INVOKABLE Collection* getProjectList(const QString& typeID = QString());
    Q_INVOKABLE ProjectInfo* getProjectInfo(const QString& projectGuid);
    Q_INVOKABLE bool setProjectDeploymentDefinition(const QString& projectGuid,
                                                    int deploymentDefID,
                                                    const QString& deploymentPath = QString());
    Q_INVOKABLE bool setProjectType(const QString& projectGuid, const QString& typeID);

    // The answers of the yes/no questions, or nothing when the service could
    // not be asked (a fault or a failure, recorded in lastErrID and
    // lastErrMsg): a caller must not take "could not ask" for "no".
    std::optional<bool> askProjectExists(const QString& projectGuid);
    std::optional<bool> askHasDeployedTemplate(const QString& projectGuid,
                                               const QString& templateType = QString());
    std::optional<bool> askTemplateExists(const QString& templateGuid);
    std::optional<bool> askHasTemplateAccess(const QString& templateGuid,
                                             const QString& rights = QStringLiteral("R"));

    // ---- templates --------------------------------------------------------------
    // The template list operations a caller may name in getTemplateList.
    static const QStringList& templateListOperations();

    Q_INVOKABLE bool hasTemplateAccess(const QString& templateGuid,
                                       const QString& rights = QStringLiteral("R"));
    // `methodStr` must be one of templateListOperations(); another name is
    // reported as a failure and nothing is sent.
    Q_INVOKABLE Collection* getTemplateList(const QString& tType, const QString& methodStr);
    Q_INVOKABLE Collection* getProjectTemplateList(const QString& projectGuid,
                                                   bool includeDeploymentInfo = false);
    // `duration` in seconds.
    Q_INVOKABLE bool setDeploymentVersionDuration(const QString& versionGuid, int duration);
    Q_INVOKABLE bool setTemplateMetadata(const QString& templateGuid, const QString& metadataXML);
    Q_INVOKABLE bool templateExists(const QString& templateGuid);
    // Both fault quietly (no box; lastErrID and lastErrMsg are set).
    Q_INVOKABLE TemplateInfo* getTemplateInfo(const QString& templateGuid);
    Q_INVOKABLE TemplateInfo* getThemeTemplateInfo(const QString& themeGuid,
                                                   const QString& templateGuid);
    Q_INVOKABLE QString copyTemplate(const QString& templateGuid, const QString& projectGuid,
                                     const QString& templateName, bool overwriteExisting);
    Q_INVOKABLE QVariant deleteTemplate(const QString& templateGuid, bool undeploy = true);

    // ---- deployments ----------------------------------------------------------
    // One deployment guid per deployment started; empty after a fault or failure.
    Q_INVOKABLE QStringList Deploy(const QStringList& datarecordGuid,
                                   const QStringList& templateGuid);
    Q_INVOKABLE Collection* getDeploymentStatusList(const QStringList& deploymentGuidList);
    // The deployment of a template; a record with deployed False when the
    // service knows of none; nullptr after a fault or failure.
    Q_INVOKABLE DeploymentInfo* getDeploymentInfo(const QString& templateGuid);
    Q_INVOKABLE Collection* getDeploymentEnvironmentList();

    // ---- data records ------------------------------------------------------------
    // The readers fault quietly (no box; lastErrID and lastErrMsg are set).
    Q_INVOKABLE DataRecord* getDataRecord(const QStringList& templateGuid);
    Q_INVOKABLE DataRecord* getThemeDataRecord(const QString& themeGuid);
    Q_INVOKABLE DataRecordEntry* getDataRecordEntry(const QString& templateGuid,
                                                    const QString& dreGuid,
                                                    const QString& dreLabel);
    // The guid of the record created for the project; an empty value after a
    // fault or failure. `dr` is only read.
    Q_INVOKABLE QVariant createDataRecord(DataRecord* dr, const QString& projectGuid,
                                          bool overwriteExisting);
    Q_INVOKABLE QVariant setDataRecordSyncData(const QString& drGuid, const QString& templateGuid,
                                               const QString& syncXML);

    // ---- server processes -------------------------------------------------------
    // An _Async member starts a process and returns its token, "<process id>;<node
    // base URL>", or "" when it could not. The polls and the _Result members send the
    // process id to that node; a token without ";" gives the default at once (nothing
    // sent, nothing recorded), and a node that is not on the configured service's host
    // or domain is a failure (nothing sent). ProcessWait drives the polls for a window.
    Q_INVOKABLE bool clearProject(const QString& projectGuid, bool undeploy = true);
    Q_INVOKABLE QString clearProject_Async(const QString& projectGuid, bool undeploy = true);
    Q_INVOKABLE bool clearProject_Result(const QString& procGuid);
    Q_INVOKABLE QString undeployProject_Async(const QString& projectGuid);
    Q_INVOKABLE bool undeployProject_Result(const QString& procGuid);
    Q_INVOKABLE QString terminateUserAccount_Async();
    Q_INVOKABLE bool terminateUserAccount_Result(const QString& procGuid);
    Q_INVOKABLE bool isProcessComplete(const QString& procGuid);
    Q_INVOKABLE int getProcessPercentComplete(const QString& procGuid);
    Q_INVOKABLE QString getProcessMessage(const QString& procGuid);
    // The polls, answering nothing when the service could not be asked (a fault or
    // failure, recorded in lastErrID and lastErrMsg) or the token is unusable.
    std::optional<bool> askProcessComplete(const QString& procGuid);
    std::optional<int> askProcessPercentComplete(const QString& procGuid);
    std::optional<QString> askProcessMessage(const QString& procGuid);
    // The process id and node base URL of a token; nothing when it holds no ";".
    static std::optional<std::pair<QString, QString>> splitProcessToken(const QString& token);
    // The endpoint of a service on a processing node: the node base URL as it stands
    // followed by the service's path, for the letters "M" (Halvora), "A" (Assets) and
    // "C" (Accounts); "" for any other letter.
    static QString getProcessServiceUrl(const QString& nodeBaseUrl, const QString& letter);
    // Whether a request of this object is in progress (its windows run meanwhile).
    bool isBusy() const { return activeTransport_ != nullptr; }

    // ---- themes -----------------------------------------------------------------
    // The theme lists, one per scope: full, account, global, user.
    static const QStringList& themeListOperations();
    // `methodStr` must be one of themeListOperations(); another name is reported as a
    // failure and nothing is sent.
    Q_INVOKABLE Collection* getThemeList(const QString& typeStr, const QString& methodStr);
    Q_INVOKABLE ThemeInfo* getThemeInfo(const QString& guid);
    Q_INVOKABLE bool applyTheme(const QString& themeGuid, const QString& projectGuid);

    // ---- components -----------------------------------------------------------
    // The template's components matching the filters (sent as given, empty ones too).
    Q_INVOKABLE Collection* getComponents(const QString& templateGuid,
                                          const QString& componentGuid,
                                          const QString& componentLabel,
                                          const QString& componentClass);

    // ---- assets (HVServiceAssets.cpp) ---------------------------------------------
    // Uploads the files of `repList` (representation records, read and filled
    // by property name) and registers them as one asset; the new asset's guid,
    // or "" when nothing was registered (lastErrID and lastErrMsg say why). A
    // file that cannot be sent is marked invalid, reported in a box, and left
    // out. Progress arrives as CreateAssetProgress and CreateAssetFileProgress.
    // A second upload while one runs is refused.
    Q_INVOKABLE QString CreateAsset(const QString& assetName, const QString& assetDesc,
                                    const QString& assetType, Collection* repList, int folderID,
                                    bool PreventDMP = false, Collection* metadataList = nullptr,
                                    const QString& parentGuid = QString());
    Q_INVOKABLE QString CreateAsset_Unmanaged(const QString& assetName, const QString& assetDesc,
                                              const QString& assetType, Collection* repList,
                                              int folderID, const QString& projectGuid,
                                              Collection* metadataList = nullptr,
                                              const QString& parentGuid = QString());
    // Stops the upload in progress (the file being sent at once, no further
    // file, no registration) and ends the request that waits for the service
    // now, as failed ("The request was cancelled.").
    Q_INVOKABLE void Cancel();
    // The guid of the asset that the ASSET document `xml` registers, or "";
    // sent to `serviceUrl`'s Assets service when one is given (it must be the
    // configured service's host or domain).
    Q_INVOKABLE QVariant addAsset(const QString& xml, const QString& serviceUrl = QString());
    Q_INVOKABLE QVariant makeUnmanagedAssetRemoveable(const QString& assetGuid,
                                                      const QStringList& timedDataList);
    // How long an upload may move no byte before it fails (tests shorten it).
    void setUploadStallTimeoutMs(int ms) { uploadStallTimeoutMs_ = ms; }

    // ---- asset folders and the asset library (HVServiceAssetLibrary.cpp) ----------
    // Folder ids and counts are 32-bit. A folder's rights are letters: "R" read,
    // "W" write (new assets and folders), "D" delete.
    Q_INVOKABLE QVariant getAssetFolderXML(int folderID);
    // The id of the folder at `folderpath` (made where missing); 0 after a failure.
    Q_INVOKABLE int createAssetFolder(const QString& folderpath);
    Q_INVOKABLE QString getAssetFolderRights(int folderID);
    // The id of the new folder; 0 after a failure.
    Q_INVOKABLE int createChildAssetFolder(int parentID, const QString& folderpath);
    Q_INVOKABLE bool deleteAssetFolder(int folderID);
    // The token of the server process that empties the folder (see ProcessWait).
    Q_INVOKABLE QString clearAssetFolder_Async(int folderID);
    Q_INVOKABLE bool clearAssetFolder(int folderID);
    Q_INVOKABLE bool setAssetFolderMetadata(int folderID, const QString& metadataXML);
    // The folder and every folder below it, parents before children (HVFolderNode).
    Q_INVOKABLE Collection* getAssetFolderTree(int folderID);
    // The assets of a folder (HVAsset), filtered as the service reads the filters;
    // getFolderAssets is getAssets without filters.
    Q_INVOKABLE Collection* getAssets(int folderID, int assetTypeID = 0, int fileTypeID = 0,
                                      int assetWidth = 0, int assetHeight = 0,
                                      const QString& sExtension = QString(),
                                      const QString& searchFor = QString(),
                                      const QString& searchBy = QString(),
                                      bool searchExact = false, const QString& sortBy = QString());
    Q_INVOKABLE Collection* getFolderAssets(int folderID);
    Q_INVOKABLE Collection* getAssetsByName(const QString& name, int folderID = 0);
    Q_INVOKABLE bool deleteAsset(const QString& assetGuid);
    // The address under which the asset can be previewed, as the service gives it.
    Q_INVOKABLE QVariant getAssetPreviewUrl(const QString& assetGuid);

    // ---- users, e-mail and registrations (HVServiceAudience.cpp) -------------------
    // The two account members need no login; their password travels as its digest.
    Q_INVOKABLE bool createUserAccount(const QString& firstName, const QString& lastName,
                                       const QString& email, const QString& Password);
    Q_INVOKABLE bool createUserInAccount(const QString& accountKey, const QString& firstName,
                                         const QString& lastName, const QString& email,
                                         const QString& Password, const QString& accountType);
    Q_INVOKABLE bool sendEmail(const QString& emailTo, const QString& subject,
                               const QString& msg);
    // The fields a registration list may be sorted by ("" for the service's order).
    static const QStringList& registrationSortFields();
    // The clients registered for a project (their passwords are not kept); nullptr
    // after a fault or failure. `sortBy` must be one of registrationSortFields().
    Q_INVOKABLE Collection* getRegistrationList(const QString& projectGuid, int maxRecords = 0,
                                                const QString& sortBy = QString());
    // A registrant's password is sent as typed: the service mails it to the registrant.
    Q_INVOKABLE QString addRegisteredUser(const QString& projectGuid, const QString& userGuid,
                                          const QString& email, const QString& firstName,
                                          const QString& lastName, const QString& Password,
                                          const QString& customXML = QString(),
                                          const QString& userIP = QString(),
                                          const QString& userHostName = QString());
    // These name the registrant by guid or e-mail; with neither they say so and send nothing.
    Q_INVOKABLE bool deleteRegisteredUser(const QString& projectGuid,
                                          const QString& userGuid = QString(),
                                          const QString& email = QString());
    Q_INVOKABLE bool updateRegisteredUserPassword(const QString& projectGuid,
                                                  const QString& userGuid, const QString& email,
                                                  const QString& Password);
    Q_INVOKABLE bool updateRegisteredUserName(const QString& projectGuid, const QString& userGuid,
                                              const QString& email, const QString& firstName,
                                              const QString& lastName);
    Q_INVOKABLE bool updateRegisteredUserCustomXML(const QString& projectGuid,
                                                   const QString& userGuid, const QString& email,
                                                   const QString& customXML);

    // ---- reports and questions (HVServiceReports.cpp) --------------------------------
    // Periods are local dates and times: an invalid startDate is the zero date, an
    // omitted endDate (an invalid QVariant) is now. An endDate that is not a date
    // raises automation::Error before anything is sent.
    // The totals the service offers as "get" + reportName; the name must be a plain
    // word (letters, digits, "_").
    Q_INVOKABLE double getReport(const QString& reportName, const QString& pageGuid,
                                 const QDateTime& startDate = QDateTime(),
                                 const QVariant& endDate = QVariant());
    Q_INVOKABLE int getTotalPageHits(const QString& pageGuid, const QDateTime& startDate = QDateTime(),
                                     const QVariant& endDate = QVariant());
    Q_INVOKABLE int getTotalPageViewTime(const QString& pageGuid,
                                         const QDateTime& startDate = QDateTime(),
                                         const QVariant& endDate = QVariant());
    Q_INVOKABLE double getLimitedPageViewTime(const QString& pageGuid,
                                              const QDateTime& startDate = QDateTime(),
                                              const QVariant& endDate = QVariant(),
                                              bool useDurationOnly = false);
    Q_INVOKABLE double getLimitedUserViewerTime(const QString& projectType,
                                                const QString& templateType,
                                                const QDateTime& startDate = QDateTime(),
                                                const QVariant& endDate = QVariant());
    Q_INVOKABLE int getUserStorageUsed(const QString& projectType, const QString& templateType);
    Q_INVOKABLE int getTotalParticipants(const QString& pageGuid,
                                         const QDateTime& startDate = QDateTime(),
                                         const QVariant& endDate = QVariant());
    Q_INVOKABLE int getTotalNonparticipants(const QString& pageGuid,
                                            const QDateTime& startDate = QDateTime(),
                                            const QVariant& endDate = QVariant());
    Q_INVOKABLE int getTotalParticipantRegistrants(const QString& pageGuid,
                                                   const QDateTime& startDate = QDateTime(),
                                                   const QVariant& endDate = QVariant());
    Q_INVOKABLE int getTotalRegistrants(const QString& pageGuid);
    // The client properties and comparisons a unique-hit count may filter by ("" for none).
    static const QStringList& uniqueHitFilters();
    static const QStringList& uniqueHitOperators();
    Q_INVOKABLE int getUniquePageHits(const QString& pageGuid,
                                      const QDateTime& startDate = QDateTime(),
                                      const QVariant& endDate = QVariant(),
                                      const QString& filter = QString(),
                                      const QString& filterOperator = QString(),
                                      const QString& filterValue = QString());
    // Lists of PageHitInfo and PageViewerInfo; nullptr after a fault or failure.
    Q_INVOKABLE Collection* getPageHitList(const QString& pageGuid,
                                           const QDateTime& startDate = QDateTime(),
                                           const QVariant& endDate = QVariant());
    Q_INVOKABLE Collection* getParticipantList(const QString& pageGuid,
                                               const QDateTime& startDate = QDateTime(),
                                               const QVariant& endDate = QVariant());
    Q_INVOKABLE Collection* getRegistrantList(const QString& pageGuid,
                                              const QDateTime& startDate = QDateTime(),
                                              const QVariant& endDate = QVariant());
    // The page's questions (QAItem); an omitted endDate is sent as a null value.
    Q_INVOKABLE Collection* getQAList(const QString& pageGuid,
                                      const QDateTime& startDate = QDateTime(),
                                      const QVariant& endDate = QVariant());
    // True when the service stored the change; False, with nothing sent, on a
    // service older than 3.2.4.60.
    Q_INVOKABLE bool updateQAItem(const QString& itemGuid, const QString& answer,
                                  const QString& question = QString(),
                                  const QString& name = QString(),
                                  const QString& location = QString());
    Q_INVOKABLE bool updateQAItemStatus(const QString& itemGuid, const QString& status);

    // ---- polls and surveys (HVServicePolls.cpp) ---------------------------------------
    // The poll questions of a published page with their answers and counts
    // (PollQuestion); nullptr after a fault or failure. The caller owns the list.
    Q_INVOKABLE Collection* getPollSummaryResults(const QString& pageGuid);
    // Every vote of the page (PollResponse objects, in reply order, owned by the
    // caller); empty after a fault or failure and, with nothing sent, on a
    // service older than 3.2.4.60.
    Q_INVOKABLE QVariantList getPollResponses(const QString& pageGuid);
    // The surveys of a page (Survey with guid and name); nullptr after a fault or failure.
    Q_INVOKABLE Collection* getSurveyList(const QString& pageGuid);
    // One survey with its questions and answer tallies; nullptr after a fault or failure.
    Q_INVOKABLE Survey* getSurveySummary(const QString& pageGuid, const QString& surveyGuid);
    // Every answer given to one survey (SurveyResponse objects, owned by the caller);
    // empty after a fault or failure.
    Q_INVOKABLE QVariantList getSurveyResponses(const QString& pageGuid, const QString& surveyGuid);

signals:
    // Raised by the asset upload.
    void CreateAssetProgress(int percentComplete);
    void CreateAssetFileProgress(int percentComplete, const QString& filename);

protected:
    using Service = hvsc::wire::Service;
    using FaultForm = hvsc::SoapFault::Form;

    // One request, as the operation members describe it.
    // A service text that refuses a login (wrong password, no user name).
    static bool refusesLogin(const QString& text);

    struct Call {
        Call(const QString& operation, Service service, bool sessionKey = true,
             const QList<hvsc::SoapParam>& params = {}, FaultForm faultForm = FaultForm::FourPart)
            : operation(operation), service(service), sessionKey(sessionKey), params(params),
              faultForm(faultForm)
        {
        }
        QString operation;
        Service service;
        bool sessionKey;                  // "key" first, drawn once
        QList<hvsc::SoapParam> params;    // after the key, in order
        FaultForm faultForm;
        int timeoutMs = 0;                // 0: the default
        QString endpoint;                 // "" for the service's own (process nodes set it)
        // Where an operation reads a fault itself: the message that replaces
        // the fault text (shown and recorded), or nothing for the usual one.
        std::function<std::optional<QString>(const hvsc::SoapReply&)> faultMessage;
    };

    // Sends the request. Returns the reply, or nothing after a fault (shown as
    // `faultForm` says and recorded). Throws hvsc::ServiceFailure on failure.
    std::optional<hvsc::SoapReply> send(const Call& call);

    // The call pattern: send, then `read` the reply; a failure anywhere
    // (sending, drawing the key, reading) goes to the error handler. Returns
    // `fallback` after a fault or failure, never a partly read result.
    template <class T, class Read>
    T perform(const Call& call, T fallback, Read read)
    {
        try {
            std::optional<hvsc::SoapReply> reply = send(call);
            if (!reply)
                return fallback;
            return read(*reply);
        } catch (const hvsc::ServiceFailure& failure) {
            handleServiceError(failure);
            return fallback;
        }
    }

    // Lists: a new collection of what `readItem` makes of each child of the
    // return element, in order; nullptr after a fault or failure.
    Collection* performList(const Call& call,
                            const std::function<QVariant(const pugi::xml_node&)>& readItem);

    void handleServiceError(const hvsc::ServiceFailure& failure);
    // The Boolean of a reply that may carry no value: True unless the service says False.
    static bool readBooleanOrTrue(const hvsc::SoapReply& reply);
    // A box of the service object; texts from the service never turn into rich text.
    void showMessage(const QString& text, const QString& title) const;

    // One client element of a reply as a new Client with its details.
    static Client* readClient(const pugi::xml_node& element);
    // A request to the Reports service that shows a fault in its long form.
    static Call reportCall(const QString& operation, const QList<hvsc::SoapParam>& params);
    // A 16-bit total of a published page over a period.
    int pageTotal(const QString& operation, const QString& pageGuid, const QDateTime& startDate,
                  const QVariant& endDate);

    // isUserAccountValid for a password known by its digest.
    bool isUserAccountValidByDigest(const QString& accountKey, const QString& email,
                                    const QString& passwordDigest);

    CMD5 md5_;

private:
    // The request of a token member on its node, or nothing when the token has no ";".
    std::optional<Call> processNodeCall(const QString& operation, const QString& token,
                                        Service service, const QString& letter,
                                        bool sessionKey) const;
    QString scalarText(const Call& call);
    std::optional<bool> askBoolean(const Call& call);
    void clearSession();

    QString secret_;
    QString sessionId_;
    // Wide enough that a long session never runs out of keys.
    qint64 keyCounter_ = 0;
    QString lastErrMsg_;
    int lastErrID_ = 0;
    bool lastErrShown_ = false;  // a box has shown lastErrMsg
    bool useProxy_ = false;
    QString proxyUrl_;
    bool alerts_ = true;
    QString sourceSystem_;
    QString baseUrl_;
    std::array<QString, hvsc::wire::kServices.size()> endpoints_;
    QString serviceVersion_;
    int defaultTimeoutMs_ = kDefaultTimeoutMs;
    hvsc::HttpTransport* activeTransport_ = nullptr;
    QString runUpload(hvsc::Asset& asset, const QString& assetName, Collection* repList,
                      Collection* metadataList, const QString& parentGuid,
                      const std::function<QString()>& flow);
    hvsc::Asset* g_asset_ = nullptr;  // the upload in progress
    int uploadStallTimeoutMs_ = 120000;

};
