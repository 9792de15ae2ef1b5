#!/usr/bin/env python3
"""Builds the template database from schema.sql.

The tables ship empty, but the planner statistics describe a full account
(25,000 contacts, a few child rows each): without them SQLite picks
quadratic plans for some of the duplicate scans on a large database.
"""
import os
import sqlite3
import sys

STATS = [
    # table, index, "rows rows-per-key..."
    ("Contact", "idx_contact_account", "50000 25000 12500"),
    ("Contact", "sqlite_autoindex_Contact_1", "50000 1"),
    ("Contact", "idx_contact_first_name_order", "50000 25000 12500 4200 3 2 1 1 1 1 1 1 1"),
    ("Emails", "idx_emails_contact", "75000 2 1 1"),
    ("PhoneNumbers", "idx_phones_contact", "75000 2"),
    ("Addresses", "idx_addresses_contact", "30000 1"),
    ("Labels", "idx_labels_contact", "60000 2"),
    ("Labels", "idx_labels_name", "60000 2000"),
    ("IgnoredContacts", "idx_ignored_type_contact", "1000 100 1"),
    ("ChangeLog", "idx_changelog_contact", "100 1"),
    ("SyncStatus", "idx_syncstatus_contact", "100 1"),
    ("Groups", "sqlite_autoindex_Groups_1", "200 1"),
    ("Groups", "idx_groups_account", "200 50"),
    ("Setting", "idx_setting_item", "2 1"),
]


def main():
    schema_path, out_path = sys.argv[1], sys.argv[2]
    tmp_path = out_path + ".tmp"
    if os.path.exists(tmp_path):
        os.remove(tmp_path)
    with open(schema_path, encoding="utf-8") as f:
        schema = f.read()
    con = sqlite3.connect(tmp_path)
    con.executescript(schema)
    con.execute("ANALYZE")
    con.execute("DELETE FROM sqlite_stat1")
    con.executemany("INSERT INTO sqlite_stat1(tbl, idx, stat) VALUES (?, ?, ?)", STATS)
    con.commit()
    con.execute("VACUUM")
    con.close()
    os.replace(tmp_path, out_path)


if __name__ == "__main__":
    main()
