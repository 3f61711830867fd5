/*
 * Holds the setters that take nested records and lists, and the registration of the audience
 * classes for automation. These setters first settle who owns the object and then raise the
 * companion flag.
 */
#include "AudienceRecords.h"

#include "Automation.h"
#include "ProjectRecords.h"


// Null is accepted too: it clears the pointer yet raises the flag, so readers must test details()
// besides detailsOccurs().
void Client::setDetails(::ClientDetails* v)
{
    hvsc::adoptRecord(this, v);
    details_ = v;
    detailsOccurs_ = true;
}

void PageHitInfo::setClient(::Client* v)
{
    hvsc::adoptRecord(this, v);
    // An earlier client is not deleted here; if this record owns it, it lives as long as the
    // record.
    client_ = v;
    clientOccurs_ = true;
}

void PageViewerInfo::setClient(::Client* v)
{
    hvsc::adoptRecord(this, v);
    client_ = v;
    clientOccurs_ = true;
}

void QAItem::setClient(::Client* v)
{
    hvsc::adoptRecord(this, v);
    client_ = v;
    clientOccurs_ = true;
}


void PollQuestion::setAnswers(Collection* v)
{
    // The member itself is passed along, so the storing is left to adoptList and no assignment
    // follows.
    hvsc::adoptList(this, answers_, v);
    answersOccurs_ = true;
}



void SurveyQuestion::setAnswers(Collection* v)
{
    hvsc::adoptList(this, answers_, v);
    answersOccurs_ = true;
}

void Survey::setQuestions(Collection* v)
{
    hvsc::adoptList(this, questions_, v);
    questionsOccurs_ = true;
}

void Survey::setResponses(Collection* v)
{
    hvsc::adoptList(this, responses_, v);
    responsesOccurs_ = true;
}

ORBETTE_REGISTER_CLASS("HVSC.Client", Client);
ORBETTE_REGISTER_CLASS("HVSC.ClientDetails", ClientDetails);
ORBETTE_REGISTER_CLASS("HVSC.PageHitInfo", PageHitInfo);
ORBETTE_REGISTER_CLASS("HVSC.PageViewerInfo", PageViewerInfo);
ORBETTE_REGISTER_CLASS("HVSC.QAItem", QAItem);
ORBETTE_REGISTER_CLASS("HVSC.PollQuestion", PollQuestion);
ORBETTE_REGISTER_CLASS("HVSC.PollAnswer", PollAnswer);
ORBETTE_REGISTER_CLASS("HVSC.PollResponse", PollResponse);
ORBETTE_REGISTER_CLASS("HVSC.Survey", Survey);
ORBETTE_REGISTER_CLASS("HVSC.SurveyQuestion", SurveyQuestion);
ORBETTE_REGISTER_CLASS("HVSC.SurveyAnswer", SurveyAnswer);
ORBETTE_REGISTER_CLASS("HVSC.SurveyResponse", SurveyResponse);
