/*
 * Keeps outgoing mail in a database table and echoes it to standard error instead of delivering
 * it. send does both on a pooled connection, while a caller with its own transaction calls store
 * and then, after committing, log. list returns the newest rows as a JSON array text, or [] when
 * there are none.
 */
#include "auth/outbox.h"

#include <cstdio>
#include <mutex>

namespace orvane::local::auth {

void Outbox::store(db::Connection& conn, const Mail& mail) {
  conn.exec("insert into local_backend.outbox (recipient, subject, body) values ($1, $2, $3)",
            {mail.to, mail.subject, mail.text});
}

void Outbox::log(const Mail& mail) {
  // One mutex shared by all outboxes, so concurrent mails do not interleave on stderr.
  static std::mutex mu;
  std::lock_guard lock(mu);
  std::fprintf(stderr, "[outbox] para: %s · assunto: %s\n%s\n[/outbox]\n", mail.to.c_str(),
               mail.subject.c_str(), mail.text.c_str());
  std::fflush(stderr);
}

void Outbox::send(const Mail& mail) {
  auto conn = pool_.acquire();
  store(*conn, mail);
  log(mail);
}

nlohmann::json Outbox::list(int limit) {
  auto conn = pool_.acquire();
  auto r = conn->exec(
      "select coalesce(json_agg(json_build_object('to', recipient, 'subject', subject, 'text', "
      "body, "
      "'sent_at', sent_at) order by id desc), '[]')::text "
      "from (select * from local_backend.outbox order by id desc limit $1) m",
      {std::to_string(limit)});
  return nlohmann::json::parse(r.get(0, 0));
}

}  // namespace orvane::local::auth
