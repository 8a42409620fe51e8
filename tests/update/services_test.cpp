// The service catalogue's requests and the judgement of its replies.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"
#include "log/log.h"
#include "update/http_reply.h"
#include "update/service_update.h"
#include "update/services.h"

namespace {

const ServiceEntry& Named(const char* name) {
    for (const ServiceEntry& s : Services)
        if (std::string(s.Name) == name) return s;
    throw std::runtime_error(name);
}

TEST(HttpReplyTest, ReadsWholeResponsesHoweverTheyArrive) {
    const std::string big(HttpReplyLimit, 'x');
    struct Case {
        std::string raw;
        bool closed;
        HttpReplyState state;
        int status;
        int retryAfter;
        const char* body;
        const char* location = "";
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ngood", false, HttpReplyState::Complete, 200, -1, "good"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\ngood", false, HttpReplyState::Incomplete, 0, -1, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\ngood", true, HttpReplyState::Malformed, 0, -1, ""},
        {"HTTP/1.1 200 OK\r\nContent-Le", false, HttpReplyState::Incomplete, 0, -1, ""},
        {"HTTP/1.1 200 OK\r\n\r\nnochg 192.0.2.1\n", false, HttpReplyState::Incomplete, 0, -1, ""},
        {"HTTP/1.1 200 OK\r\n\r\nnochg 192.0.2.1\n", true, HttpReplyState::Complete, 200, -1, "nochg 192.0.2.1\n"},
        {"HTTP/1.0 200 OK\n\nOK", true, HttpReplyState::Complete, 200, -1, "OK"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\ngood\r\n6;x=1\r\n 1.2.3\r\n0\r\n\r\n", false,
         HttpReplyState::Complete, 200, -1, "good 1.2.3"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\ngo", false, HttpReplyState::Incomplete, 0, -1, ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, HttpReplyState::Malformed, 0, -1, ""},
        {"HTTP/1.1 429 Too Many\r\nRetry-After: 120\r\nContent-Length: 0\r\n\r\n", false, HttpReplyState::Complete, 429,
         120, ""},
        {"HTTP/1.1 503 No\r\nRetry-After: Wed, 21 Oct 2026 07:28:00 GMT\r\nContent-Length: 0\r\n\r\n", false,
         HttpReplyState::Complete, 503, 600, ""},
        {"HTTP/1.1 503 No\r\nRetry-After: Wed, 21 Oct 2026 07:17:00 GMT\r\nContent-Length: 0\r\n\r\n", false,
         HttpReplyState::Complete, 503, 0, ""},  // a date past
        {"HTTP/1.1 503 No\r\nRetry-After: Wed, 21 Oct 2026 07:28 GMT\r\n\r\n", true, HttpReplyState::Complete, 503, -1,
         ""},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\n\nHTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ngood",
         false, HttpReplyState::Complete, 200, -1, "good"},
        {"HTTP/1.1 100 Continue\r\n\r\n", false, HttpReplyState::Incomplete, 0, -1, ""},
        {"HTTP/1.1 100 Continue\r\n\r\n", true, HttpReplyState::Malformed, 0, -1, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ngood 192.0.2.66", true, HttpReplyState::Complete, 200, -1, "good"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\ngood\r\n0\r\n\r\n", true,
         HttpReplyState::Malformed, 0, -1, ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n00000000000000004\r\ngood\r\n0\r\n\r\n", true,
         HttpReplyState::Complete, 200, -1, "good"},
        {"HTTP/1.1 302 Found\r\nLocation: https://portal.example/login\r\nContent-Length: 0\r\n\r\n", false,
         HttpReplyState::Complete, 302, -1, "", "https://portal.example/login"},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, HttpReplyState::Malformed, 0, -1, ""},
        {"NOERROR\r\n\r\n", true, HttpReplyState::Malformed, 0, -1, ""},
        {"HTTP/1.1 200 OK\r\n\r\n" + big, true, HttpReplyState::Malformed, 0, -1, ""},
    };
    FixClock(1792567080);  // 2026-10-21 07:18:00 UTC
    for (const Case& c : cases) {
        HttpReply reply;
        HttpReplyState state = ParseHttpReply(c.raw.data(), c.raw.size(), c.closed, reply);
        EXPECT_EQ(state, c.state) << c.raw.substr(0, 60);
        if (state != HttpReplyState::Complete) continue;
        EXPECT_EQ(reply.Status, c.status) << c.raw;
        EXPECT_EQ(reply.RetryAfter, c.retryAfter) << c.raw;
        EXPECT_EQ(reply.Body, c.body) << c.raw;
        EXPECT_EQ(reply.Location, c.location) << c.raw;
    }
    RestoreClock();
}

// A stored wait holds up to a day; one beyond (a clock set back, an edited store) is no wait of a service's.
TEST(ServicesTest, AStoredWaitHoldsForADayAtMost) {
    const std::int64_t now = 1792567080;
    FixClock(now);
    for (auto [ahead, waits] : {std::pair<std::int64_t, bool>{0, false},
                                {1, true},
                                {MaxServiceWait, true},
                                {MaxServiceWait + 1, false},
                                {-60, false}}) {
        Account a{};
        a.RetryAt = static_cast<std::int32_t>(now + ahead);
        EXPECT_EQ(WaitsForService(Services[0], a, LogTrace), waits) << ahead;
    }
    RestoreClock();
}

TEST(ServicesTest, JudgesRepliesByStatusThenByTheCodeOfTheFirstLine) {
    const ReplyVerdict A = ReplyVerdict::Accepted, R = ReplyVerdict::Refused, T = ReplyVerdict::Temporary;
    struct Case {
        const char* service;
        int status;
        int retryAfter;
        const char* body;
        ReplyVerdict verdict;
        bool noChange;
        const char* reason;
        int wait;
        const char* location = "";
    } cases[] = {
        {"No-IP", 200, -1, "good 192.0.2.1", A, false, "", 0},
        {"No-IP", 200, -1, "nochg 192.0.2.1\r\n", A, true, "", 0},
        {"No-IP", 200, -1, "badauth", R, false, "Authorization failed! Wrong or missing user credentials?", 0},
        {"No-IP", 200, -1, "nohost", R, false, "Host not owned by you!", 0},
        {"No-IP", 200, -1, "abuse", R, false, "Account is blocked due to abuse!", 0},
        {"Dynu", 200, -1, "notfqdn", R, false, "Bad or unknown host name!", 0},
        {"No-IP", 200, -1, "!donator", R, false, "The service refused the update: \"!donator\"", 0},
        {"No-IP", 200, -1, "good 127.0.0.1", R, false, "ignored", 0},
        {"No-IP", 200, -1, "911", T, false, "\"911\"", 1800},
        {"Dynu", 200, -1, "911", T, false, "\"911\"", 600},
        {"Hurricane Electric", 200, -1, "interval", T, false, "\"interval\"", 600},
        {"No-IP", 200, -1, "<html>goodness</html>", T, false, "Unknown reply", 600},
        {"No-IP", 200, -1, "goodness", T, false, "Unknown reply", 600},
        {"No-IP", 200, -1, "Good news: all is well", T, false, "Unknown reply", 600},
        {"No-IP", 200, -1, "Abuse desk: write to us", T, false, "Unknown reply", 600},
        {"No-IP", 200, -1, "\r\n  \r\ngood 192.0.2.1", A, false, "", 0},
        {"No-IP", 200, -1, "<p>EVIL</p>\ngood 192.0.2.1", T, false, "Unknown reply", 600},
        {"No-IP", 200, -1, "!donator EVIL", R, false, "\"!donator EVIL\"", 0},
        {"No-IP", 200, -1, "badagent", R, false, "\"badagent\"", 0},
        {"Hurricane Electric", 200, -1, "badip 192.0.2.1", R, false, "\"badip 192.0.2.1\"", 0},
        {"DNS-O-Matic", 200, -1, "good 192.0.2.1", A, false, "", 0},
        {"OVH DynHost", 200, -1, "nochg 192.0.2.1", A, true, "", 0},
        {"spDYN", 200, -1, "!yours", R, false, "Host not owned by you!", 0},
        {"nsupdate.info", 200, -1, "dnserr", T, false, "\"dnserr\"", 600},
        {"dynv6", 200, -1, "addresses updated", A, false, "", 0},
        {"dynv6", 200, -1, "addresses unchanged\n", A, true, "", 0},
        {"dynv6", 401, -1, "invalid authentication token", R, false, "Authorization failed!", 0},
        {"dynv6", 200, -1, "addresses updated EVIL", T, false, "Unknown reply", 600},
        {"Porkbun", 200, -1, "{\"status\":\"SUCCESS\"}", A, false, "", 0},
        {"Porkbun", 400, -1, "{\"status\":\"ERROR\",\"message\":\"Invalid API key. (002) EVIL\"}", R, false,
         "Invalid API key", 0},
        {"Porkbun", 200, -1, "{\"status\":\"EVIL\"}", T, false, "Unknown reply", 600},
        {"Gandi LiveDNS", 201, -1, "{\"message\":\"DNS Record Created\"}", A, false, "", 0},
        {"Gandi LiveDNS", 403, -1, "{\"code\":403,\"message\":\"EVIL\",\"object\":\"HTTPForbidden\"}", R, false,
         "Authorization failed!", 0},
        {"Gandi LiveDNS", 404, -1, "{\"code\":404,\"message\":\"Unknown domain EVIL\",\"object\":\"HTTPNotFound\"}", R,
         false, "Unknown domain", 0},
        {"Gandi LiveDNS", 404, -1, "<html>Not Found EVIL</html>", T, false, "HTTP 404", 600},
        {"DigitalOcean", 200, -1, "{\"domain_record\":{\"data\":\"192.0.2.1\"}}", A, false, "", 0},
        {"DigitalOcean", 404, -1, "{\"id\":\"not_found\",\"message\":\"The resource EVIL\"}", R, false,
         "The resource EVIL", 0},
        {"DigitalOcean", 404, -1, "<html>EVIL</html>", T, false, "HTTP 404", 600},
        {"Hetzner DNS", 201, -1, "{\"action\":{\"status\":\"running\"}}", A, false, "", 0},
        {"Hetzner DNS", 404, -1, "{\"error\":{\"code\":\"not_found\",\"message\":\"rrset not found EVIL\"}}", R,
         false, "rrset not found EVIL", 0},
        {"No-IP", 403, -1, "<html>Forbidden by the CDN EVIL</html>", T, false, "HTTP 403", 600},
        {"Dynu", 403, -1, "badauth", R, false, "Authorization failed!", 0},
        {"DuckDNS", 403, -1, "<html>Forbidden</html>", T, false, "HTTP 403", 600},
        {"FreeDNS", 404, -1, "", T, false, "HTTP 404", 600},
        {"Namecheap", 404, -1, "<html>Not Found</html>", T, false, "HTTP 404", 600},
        {"Hurricane Electric", 404, -1, "", T, false, "HTTP 404", 600},
        {"deSEC", 403, -1, "", R, false, "HTTP 403", 0},
        {"deSEC", 400, -1, "", R, false, "HTTP 400", 0},
        {"No-IP", 400, -1, "<html>Bad Request</html>", T, false, "HTTP 400", 600},
        {"No-IP", 301, -1, "", R, false, "\"https://EVIL.example/nic/update\"", 0, "https://EVIL.example/nic/update"},
        {"Cloudflare", 302, -1, "", R, false, "HTTP 302", 0},
        {"No-IP", 503, 120, "", T, false, "HTTP 503", 120},
        {"No-IP", 503, -1, "", T, false, "HTTP 503", 600},
        {"deSEC", 429, 7 * 86400, "", T, false, "HTTP 429", 86400},
        {"Cloudflare", 502, -1, "{\"success\":false,\"errors\":[{\"code\":10000,\"message\":\"x\"}]}", T, false,
         "HTTP 502", 600},
        {"Cloudflare", 403, -1, "<html>Attention required EVIL</html>", T, false, "Unknown reply", 600},
        {"Cloudflare", 403, -1, "{\"message\":\"EVIL\"}", T, false, "Unknown reply", 600},
        {"deSEC", 401, -1, "", R, false, "Authorization failed!", 0},
        {"deSEC", 404, -1, "", R, false, "Host not owned by you!", 0},
        {"deSEC", 429, 90, "", T, false, "HTTP 429", 90},
        {"deSEC", 429, -1, "", T, false, "HTTP 429", 300},
        {"deSEC", 502, -1, "good", T, false, "HTTP 502", 600},
        {"DuckDNS", 200, -1, "OK", A, false, "", 0},
        {"DuckDNS", 200, -1, "KO", R, false, "KO", 0},
        {"FreeDNS", 200, -1, "Updated 1 host(s) h.example to 192.0.2.1 in 0.1 seconds", A, false, "", 0},
        {"FreeDNS", 200, -1, "ERROR: Address 192.0.2.1 has not changed.", A, true, "", 0},
        {"FreeDNS", 200, -1, "ERROR: Invalid update URL (2) EVIL", R, false, "Invalid update URL", 0},
        {"Namecheap", 200, -1, "<ErrCount>0</ErrCount><Done>true</Done>", A, false, "", 0},
        {"Namecheap", 200, -1,
         "<ErrCount>1</ErrCount><errors><Err1>Passwords do not match EVIL</Err1></errors><Done>true</Done>", R, false,
         "Passwords do not match", 0},
        {"Namecheap", 200, -1, "<Done>true</Done>", T, false, "Unknown reply", 600},
        {"Cloudflare", 200, -1, "{\"success\":true,\"errors\":[],\"result\":{}}", A, false, "", 0},
        {"Cloudflare", 403, -1,
         "{\"success\":false,\"errors\":[{\"code\":10000,\"message\":\"Authentication error\"}]}", R, false,
         "Authorization failed!", 0},
        {"Cloudflare", 400, -1,
         "{\"success\":false,\"errors\":[{\"code\":1004,\"message\":\"DNS Validation Error EVIL\"}]}", R, false,
         "DNS Validation Error EVIL\" (1004)", 0},
        {"Cloudflare", 200, -1, "{\"success\":tru", T, false, "Unknown reply", 600},
        {"Cloudflare", 429, 60, "", T, false, "HTTP 429", 60},
    };
    for (const Case& c : cases) {
        HttpReply reply;
        reply.Status = c.status;
        reply.RetryAfter = c.retryAfter;
        reply.Body = c.body;
        reply.Location = c.location;
        ReplyJudgement j = JudgeServiceReply(Named(c.service), reply);
        SCOPED_TRACE(std::string(c.service) + ": " + c.body);
        EXPECT_EQ(j.Verdict, c.verdict);
        EXPECT_EQ(j.NoChange, c.noChange);
        EXPECT_NE(j.Reason.find(c.reason), std::string::npos) << j.Reason;
        EXPECT_EQ(j.WaitSeconds, c.wait);
        // A notice tells the program's own words: no text a server chose ("EVIL") reaches it.
        const std::string notice = j.Plain.empty() ? j.Reason : j.Plain;
        EXPECT_EQ(notice.find("EVIL"), std::string::npos) << notice;
    }
}

TEST(ServicesTest, BuildsEachShapesRequestAndTheLogShowsNoSecret) {
    ServiceRequestInput in{
        "home.example.net", "me@example.org", "s3cret+key", "192.0.2.10", true, "mx.example.net", true};
    const char* agent = ServiceUserAgent();
    struct Case {
        const char* service;
        const char* updateServer;
        const char* host;
        bool absolute;
        std::string request;
        const char* user = "me@example.org";  // Namecheap's domain
    } cases[] = {
        {"No-IP", "", "home.example.net", false,
         "GET /nic/update?hostname=home.example.net&myip=192.0.2.10 HTTP/1.1\r\nHost: dynupdate.no-ip.com\r\n"
         "Authorization: Basic bWVAZXhhbXBsZS5vcmc6czNjcmV0K2tleQ==\r\n"},
        {"DuckDNS", "", "sub.mine.DuckDNS.org", false,
         "GET /update?domains=mine&token=s3cret%2Bkey&ip=192.0.2.10 HTTP/1.1\r\nHost: www.duckdns.org\r\n"},
        {"FreeDNS", "", "home.example.net", false,
         "GET /dynamic/update.php?s3cret%2Bkey&address=192.0.2.10 HTTP/1.1\r\nHost: freedns.afraid.org\r\n"},
        {"Namecheap", "", "example.net", false,
         "GET /update?host=%40&domain=example.net&password=s3cret%2Bkey&ip=192.0.2.10 HTTP/1.1\r\n"
         "Host: dynamicdns.park-your-domain.com\r\n",
         "example.net"},
        {"Namecheap", "", "a.www.Example.co.uk", false, "GET /update?host=a.www&domain=example.co.uk&", "example.co.uk"},
        {"Namecheap", "", "a.b.example.com", false, "GET /update?host=a.b&domain=example.com&", ""},
        {"DNS-O-Matic", "", "home.example.net", false,
         "GET /nic/update?hostname=home.example.net&myip=192.0.2.10 HTTP/1.1\r\nHost: updates.dnsomatic.com\r\n"
         "Authorization: Basic bWVAZXhhbXBsZS5vcmc6czNjcmV0K2tleQ==\r\n"},
        {"OVH DynHost", "", "home.example.net", false,
         "GET /nic/update?system=dyndns&hostname=home.example.net&myip=192.0.2.10 HTTP/1.1\r\nHost: www.ovh.com\r\n"},
        {"spDYN", "", "h.spdns.de", false,  // the update token goes with the host as the user
         "GET /nic/update?hostname=h.spdns.de&myip=192.0.2.10 HTTP/1.1\r\nHost: update.spdyn.de\r\n"
         "Authorization: Basic aC5zcGRucy5kZTpzM2NyZXQra2V5\r\n"},
        {"dynv6", "", "home.dynv6.net", false,
         "GET /api/update?hostname=home.dynv6.net&token=s3cret%2Bkey&ipv4=192.0.2.10 HTTP/1.1\r\nHost: dynv6.com\r\n"},
        {"Porkbun", "", "www.example.net", false,
         "POST /api/json/v3/dns/editByNameType/example.net/A/www HTTP/1.1\r\nHost: api.porkbun.com\r\n"
         "Content-Type: application/json\r\nContent-Length: 64\r\n",
         "example.net"},
        {"Gandi LiveDNS", "", "example.net", false,
         "PUT /v5/livedns/domains/example.net/records/@/A HTTP/1.1\r\nHost: api.gandi.net\r\n"
         "Authorization: Bearer s3cret+key\r\nContent-Type: application/json\r\nContent-Length: 31\r\n",
         "example.net"},
        {"Hetzner DNS", "", "Home.example.net", false,
         "POST /v1/zones/example.net/rrsets/home/A/actions/set_records HTTP/1.1\r\nHost: api.hetzner.cloud\r\n"
         "Authorization: Bearer s3cret+key\r\n",
         "example.net"},
        {"Other dyndns2 server", "dyn.example.com/u?pass=s3cret#x\"y", "h", false,
         "GET /u?pass=s3cret%23x%22y&hostname=h&myip=192.0.2.10&wildcard=ON"},
        {"Other dyndns2 server", "http://dyn.example.com:8245/update?system=dyndns", "home.example.net", true,
         "GET http://dyn.example.com:8245/update?system=dyndns&hostname=home.example.net&myip=192.0.2.10&wildcard=ON"
         "&mx=mx.example.net&backmx=YES HTTP/1.1\r\nHost: dyn.example.com:8245\r\n"},
        {"Other dyndns2 server", "http://[2001:470::1]:8245", "h", true,
         "GET http://[2001:470::1]:8245/nic/update?hostname=h&myip=192.0.2.10&wildcard=ON&mx=mx.example.net&backmx=YES"
         " HTTP/1.1\r\nHost: [2001:470::1]:8245\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service);
        ServiceTarget target;
        const char* why = nullptr;
        ASSERT_TRUE(FindServiceTarget(Named(c.service), c.updateServer, target, why));
        in.HostName = c.host;
        in.UserName = c.user;
        std::string request = BuildServiceRequest(Named(c.service), target, in, c.absolute);
        EXPECT_EQ(request.compare(0, c.request.size(), c.request), 0) << request;
        EXPECT_NE(request.find(std::string("User-Agent: ") + agent + "\r\nConnection: close\r\n\r\n"),
                  std::string::npos);
        std::string shown = MaskSecrets(request);
        EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("bWVAZXhh"), std::string::npos) << shown;
        EXPECT_NE(shown.find("192.0.2.10"), std::string::npos) << shown;
    }
    std::string cloudflare =
        BuildCloudflareRequest("PATCH", "/zones/ab12/dns_records/cd34", "tok", "{\"content\":\"x\"}");
    EXPECT_EQ(MaskSecrets(cloudflare).find("Bearer tok"), std::string::npos);
    EXPECT_NE(MaskSecrets(cloudflare).find("Authorization: Bearer ********\r\n"), std::string::npos);
}

TEST(ServicesTest, EachServiceSendsIPv6InItsOwnWay) {
    const char *v4 = "192.0.2.10", *v6 = "2001:470:1f0b::10", *none = "";
    struct Case {
        const char *service, *address, *address6, *query;
    } cases[] = {
        {"No-IP", v4, v6, "?hostname=h.example.net&myip=192.0.2.10,2001%3A470%3A1f0b%3A%3A10 "},
        {"No-IP", none, v6, "?hostname=h.example.net&myip=2001%3A470%3A1f0b%3A%3A10 "},
        {"Dynu", v4, v6, "?hostname=h.example.net&myip=192.0.2.10&myipv6=2001%3A470%3A1f0b%3A%3A10 "},
        {"Dynu", none, v6, "?hostname=h.example.net&myip=no&myipv6=2001%3A470%3A1f0b%3A%3A10 "},
        {"Dynu", v4, none, "?hostname=h.example.net&myip=192.0.2.10&myipv6=no "},
        {"Other dyndns2 server", v4, none, "?hostname=h.example.net&myip=192.0.2.10 "},  // no wildcard=OFF
        {"deSEC", v4, none, "?hostname=h.example.net&myipv4=192.0.2.10&myipv6=preserve "},
        {"deSEC", none, v6, "?hostname=h.example.net&myipv4=preserve&myipv6=2001%3A470%3A1f0b%3A%3A10 "},
        {"Hurricane Electric", none, v6, "?hostname=h.example.net&myip=2001%3A470%3A1f0b%3A%3A10 "},
        {"DuckDNS", v4, v6, "?domains=h.example.net&token=t&ip=192.0.2.10&ipv6=2001%3A470%3A1f0b%3A%3A10 "},
        {"DuckDNS", none, v6, "?domains=h.example.net&token=t&ipv6=2001%3A470%3A1f0b%3A%3A10 "},
        {"FreeDNS", none, v6, "?t&address=2001%3A470%3A1f0b%3A%3A10 "},
        {"Namecheap", v4, v6, "?host=h&domain=example.net&password=t&ip=192.0.2.10 "},  // IPv4 only
        {"DNS-O-Matic", v4, v6, "?hostname=h.example.net&myip=192.0.2.10 "},  // IPv4 only
        {"OVH DynHost", none, v6, "?system=dyndns&hostname=h.example.net&myip=2001%3A470%3A1f0b%3A%3A10 "},
        {"nsupdate.info", none, v6, "?hostname=h.example.net&myip=2001%3A470%3A1f0b%3A%3A10 "},
        {"dynv6", v4, v6, "?hostname=h.example.net&token=t&ipv4=192.0.2.10&ipv6=2001%3A470%3A1f0b%3A%3A10 "},
        {"dynv6", none, v6, "?hostname=h.example.net&token=t&ipv6=2001%3A470%3A1f0b%3A%3A10 "},  // IPv4 kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.service) + " " + c.address + " " + c.address6);
        ServiceTarget target;
        const char* why = nullptr;
        ASSERT_TRUE(FindServiceTarget(Named(c.service), "dyn.example.com", target, why));
        ServiceRequestInput in{"h.example.net", "example.net", "t", c.address, false, "", false, c.address6};
        const std::string request = BuildServiceRequest(Named(c.service), target, in, false);
        EXPECT_EQ(request.substr(request.find('?'), request.find(' ', 4) + 1 - request.find('?')), c.query);
    }
}

TEST(ServicesTest, OtherServerTextsAndCloudflareIds) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
        const char* path;
        bool secure;
    } cases[] = {
        {"dyn.example.com", true, "dyn.example.com", 443, "/nic/update", true},
        {"https://dyn.example.com:8443", true, "dyn.example.com", 8443, "/nic/update", true},
        {"http://dyn.example.com/x?y", true, "dyn.example.com", 80, "/x?y", false},
        {"", false, "", 0, "", false},
        {"http://", false, "", 0, "", false},
        {"dyn.example.com:0", false, "", 0, "", false},
        {"dyn.example.com:99999", false, "", 0, "", false},
        {"user@dyn.example.com", false, "", 0, "", false},
        {"dyn example.com", false, "", 0, "", false},
        {"http://[2001:470::1]:8245/u", true, "2001:470::1", 8245, "/u", false},
        {"[::1]", true, "::1", 443, "/nic/update", true},
        {"[::1", false, "", 0, "", false},
        {"[dyn.example.com]", false, "", 0, "", false},
        {"[::1]x", false, "", 0, "", false},
        {"dyn.example.com/u\r\nX-Evil: 1", false, "", 0, "", false},
        {"dyn.example.com/u%2f<{x}>\xC3\xA9", true, "dyn.example.com", 443, "/u%2f%3C%7Bx%7D%3E%C3%A9", true},
        {"dyn.example.com/u%zz", false, "", 0, "", false},
        {"dyn.example.com/u%4", false, "", 0, "", false},
        {"dyn.example.com/u?a=%", false, "", 0, "", false},
    };
    for (const Case& c : cases) {
        ServiceTarget target;
        const char* why = nullptr;
        bool ok = FindServiceTarget(Named("Other dyndns2 server"), c.text, target, why);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (!ok) continue;
        EXPECT_EQ(target.Host, c.host);
        EXPECT_EQ(target.Port, c.port);
        EXPECT_EQ(target.Path, c.path);
        EXPECT_EQ(target.Secure, c.secure);
    }
    const std::string zones = "{\"result\":[{\"id\":\"aa\",\"status\":\"pending\"},{\"id\":\"../x\",\"status\":\"active\"},"
                              "{\"id\":\"023e105f4ecef8ad9ca31a8372d0c353\",\"status\":\"active\"},{\"id\":7},8]}";
    EXPECT_EQ(CloudflareResultIds(zones, true), std::vector<std::string>{"023e105f4ecef8ad9ca31a8372d0c353"});
    EXPECT_EQ(CloudflareResultIds(zones).size(), 2u);
    for (const char* body : {"{\"result\":[]}", "[1]", "{\"result\":{\"id\":\"aa\"}}"})
        EXPECT_TRUE(CloudflareResultIds(body).empty()) << body;
}

}  // namespace
