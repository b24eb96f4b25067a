"""Parses a received message with Python's email package and prints JSON:
{"headers": {name: [decoded values]}, "body": text of the first text part,
 "bodyType", "bodyCharset", "attachments": [{"filename", "type", "data" (base64)}]}"""
import base64
import email
import email.policy
import json
import sys

with open(sys.argv[1], "rb") as f:
    msg = email.message_from_binary_file(f, policy=email.policy.default)

out = {"headers": {}, "attachments": [], "body": None, "html": None, "defects": []}
for name in msg.keys():
    out["headers"][name] = [str(v) for v in msg.get_all(name)]
for part in msg.walk():
    out["defects"] += [type(d).__name__ for d in part.defects]
    if part.is_multipart():
        continue
    if part.get_content_disposition() == "attachment":
        out["attachments"].append({
            "filename": part.get_filename(),
            "type": part.get_content_type(),
            "params": dict(part.get_params() or []),
            "data": base64.b64encode(part.get_payload(decode=True)).decode(),
        })
    elif part.get_content_type() == "text/html" and out["html"] is None:
        out["html"] = part.get_content()
    elif out["body"] is None:
        out["body"] = part.get_content()
        out["bodyType"] = part.get_content_type()
        out["bodyCharset"] = part.get_content_charset()
print(json.dumps(out))
