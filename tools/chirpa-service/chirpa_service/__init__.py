"""A small MSNP8 service for one machine or a LAN: dispatch, notification,
switchboard and the Passport nexus and login servers."""
