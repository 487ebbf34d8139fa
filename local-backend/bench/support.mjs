// What the back end's benchmarks share: the server's resident memory and a
// student signed in through the e-mailed code.
import fs from 'node:fs';

export function rssKiB(pid) {
  const m = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) : NaN;
}

export async function signIn(url, anonKey, serviceKey, email) {
  const post = (p, body, key = anonKey) =>
    fetch(`${url}${p}`, {
      method: 'POST',
      headers: { apikey: key, authorization: `Bearer ${key}`, 'content-type': 'application/json' },
      body: JSON.stringify(body),
    });
  // Codes go only to addresses with a sign-in, made with the service key.
  await post('/auth/v1/admin/users', { email, email_confirm: true }, serviceKey);
  const sent = await post('/auth/v1/otp', { email });
  if (!sent.ok) throw new Error(`otp: ${sent.status}`);
  const mails = await (await fetch(`${url}/local/v1/outbox`)).json();
  const code = /\b(\d{6})\b/.exec(mails.find((m) => m.to === email).text)[1];
  const session = await (await post('/auth/v1/verify', { email, token: code, type: 'email' })).json();
  return session.access_token;
}
