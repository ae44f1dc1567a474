#!/usr/bin/env bash
# A build-cache server for the tests: nginx with WebDAV PUT on 127.0.0.1 and a
# free port, all its files in one folder. nginx is a Linux program and the
# tests run under Wine, so CTest starts it before them and stops it after.
#   CacheServer.sh start FOLDER   FOLDER/port holds the port, FOLDER/root the
#                                 stored files, FOLDER/password the password
#                                 of the user "ferrule" under /auth/,
#                                 FOLDER/tls-port the port of the same server
#                                 over TLS with a certificate of its own that
#                                 nobody trusts
#   CacheServer.sh stop FOLDER    stops it and removes FOLDER
# Locations: / stores anything up to 64 MiB; /small/ answers uploads over
# 1 KiB with 413; /auth/ wants basic authentication.
set -euo pipefail
command=$1
folder=$(realpath -m "$2")

stop() {
    if [ -f "$folder/nginx.pid" ]; then
        local pid
        pid=$(cat "$folder/nginx.pid")
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
    fi
    rm -rf "$folder"
}

listening() { # PORT
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

configure() { # PORT TLS_PORT
    local user=""
    # nginx hands its workers to an account that cannot write here otherwise.
    [ "$(id -u)" -eq 0 ] && user="user root root;"
    cat >"$folder/nginx.conf" <<CONF
daemon off;
worker_processes 1;
$user
pid $folder/nginx.pid;
error_log $folder/error.log;
events { worker_connections 256; }
http {
    log_format cache '\$request_method \$uri \$status \$connection \$connection_requests';
    access_log $folder/access.log cache;
    client_body_temp_path $folder/tmp/body;
    proxy_temp_path $folder/tmp/proxy;
    fastcgi_temp_path $folder/tmp/fastcgi;
    uwsgi_temp_path $folder/tmp/uwsgi;
    scgi_temp_path $folder/tmp/scgi;
    keepalive_requests 10000;
    server {
        listen 127.0.0.1:$1;
        listen 127.0.0.1:$2 ssl;
        ssl_certificate $folder/tls.crt;
        ssl_certificate_key $folder/tls.key;
        root $folder/root;
        client_max_body_size 64m;
        location / { dav_methods PUT; create_full_put_path on; dav_access user:rw; }
        location /small/ {
            dav_methods PUT; create_full_put_path on; client_max_body_size 1k;
        }
        location /auth/ {
            auth_basic "cache"; auth_basic_user_file $folder/htpasswd;
            dav_methods PUT; create_full_put_path on;
        }
    }
}
CONF
}

start() {
    stop # one a killed run left behind
    mkdir -p "$folder/root" "$folder/tmp"
    openssl rand -hex 12 >"$folder/password"
    echo "ferrule:$(openssl passwd -apr1 -in "$folder/password")" >"$folder/htpasswd"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
        -keyout "$folder/tls.key" -out "$folder/tls.crt" 2>/dev/null
    local port tls_port pid
    for _ in $(seq 20); do
        port=$((20000 + RANDOM % 40000))
        tls_port=$((port + 1))
        listening "$port" && continue
        listening "$tls_port" && continue
        configure "$port" "$tls_port"
        setsid /usr/sbin/nginx -c "$folder/nginx.conf" -p "$folder" \
            </dev/null >>"$folder/nginx.out" 2>&1 &
        pid=$!
        for _ in $(seq 50); do
            if listening "$port"; then
                echo "$tls_port" >"$folder/tls-port"
                echo "$port" >"$folder/port"
                echo "cache server: nginx $pid on 127.0.0.1:$port in $folder"
                return 0
            fi
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill "$pid" 2>/dev/null || true
    done
    echo "cache server: nginx did not start" >&2
    cat "$folder/nginx.out" "$folder/error.log" >&2 2>/dev/null || true
    return 1
}

case $command in
start) start ;;
stop) stop ;;
*)
    echo "usage: CacheServer.sh start|stop FOLDER" >&2
    exit 2
    ;;
esac
